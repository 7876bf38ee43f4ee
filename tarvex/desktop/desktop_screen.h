// The windows that show the form's screen: the main window TF_Tarvex (the
// background with its gradient and the picture, maximised over the screen
// or minimised as the commands say), the banner drawn over every window on
// each banner tick, and the timed message TF_MSG while MSG_WAIT waits.
#pragma once

#include <memory>

#include "frontend/front_end.h"

namespace tarvex::desktop {

class DesktopScreen {
 public:
  explicit DesktopScreen(frontend::FormLink link);
  ~DesktopScreen();
  DesktopScreen(const DesktopScreen&) = delete;
  DesktopScreen& operator=(const DesktopScreen&) = delete;

  // The windows take the screen's state as it is now.
  void screenChanged();
  // One banner tick: the banner drawn again, over every other window.
  void bannerTick();
  // The run is over: the banner and the timed windows go.
  void release();
  // The main window to the front (before a message box).
  void raiseMainWindow();

 private:
  class Windows;
  std::unique_ptr<Windows> windows_;
};

// The display's measures through Qt (screen size, text in a font, picture
// files read with the same readers the windows draw them with).
std::shared_ptr<screen::ScreenMetrics> makeQtScreenMetrics();

// Makes the fonts the windows ask for available: the Tahoma of Debian's
// fonts-wine when it is installed (the same metrics), else what fontconfig
// offers for the name.
void registerDesktopFonts();

}  // namespace tarvex::desktop
