// The screen's windows together: the main window from attach to detach, the
// banner overlay from the first tick with a banner, the message window from
// the first MSG_WAIT that shows; release() takes the last two away.
#include "desktop_screen.h"

#include "banner_overlay.h"
#include "main_window.h"
#include "message_window.h"
#include "screen/system_colours.h"
#include "window_stacking.h"

namespace tarvex::desktop {

class DesktopScreen::Windows {
 public:
  explicit Windows(frontend::FormLink link) : link_(std::move(link)), main_(link_) {}

  void screenChanged() {
    main_.follow();
    // The banner is drawn over the background; once the background leaves
    // the screen (MSG_STOP), everything under the banner is painted anew and
    // the letters are gone until the next MSG_START's ticks draw them again.
    if (overlay_ && link_.screen && link_.screen->mainWindow != screen::MainWindowState::Maximised) overlay_->hide();
    if (link_.screen && (message_ || link_.screen->message)) {
      if (!message_) message_ = std::make_unique<MessageWindow>(link_.timedMessageClosedByUser);
      message_->follow(link_.screen->message, systemColours());
    }
  }

  void bannerTick() {
    if (!link_.screen) return;
    auto banner = composeBanner(*link_.screen, systemColours());
    if (!banner && !overlay_) return;
    if (!overlay_) overlay_ = std::make_unique<BannerOverlay>();
    overlay_->showBanner(std::move(banner));
  }

  void release() {
    overlay_.reset();
    message_.reset();
  }

  void raiseMainWindow() {
    raiseAboveAll(main_);
    main_.activateWindow();
  }

 private:
  screen::SystemColourTable systemColours() const {
    return link_.systemColours ? link_.systemColours() : screen::standardSystemColours();
  }

  frontend::FormLink link_;
  MainWindow main_;
  std::unique_ptr<BannerOverlay> overlay_;
  std::unique_ptr<MessageWindow> message_;
};

DesktopScreen::DesktopScreen(frontend::FormLink link) : windows_(std::make_unique<Windows>(std::move(link))) {}
DesktopScreen::~DesktopScreen() = default;

void DesktopScreen::screenChanged() { windows_->screenChanged(); }
void DesktopScreen::bannerTick() { windows_->bannerTick(); }
void DesktopScreen::release() { windows_->release(); }
void DesktopScreen::raiseMainWindow() { windows_->raiseMainWindow(); }

}  // namespace tarvex::desktop
