// The desktop front end as the program sees it: an event loop joined with
// the window system's, a user-interface host whose boxes and prompts are
// windows, the display's measures, and the windows that draw the form's
// screen. It lives in a module of its own (tarvex-desktop.so) that the
// program loads only when it shows windows, so that a run without a display
// never loads the window toolkit. Nothing in this header names the toolkit.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "screen/colour.h"
#include "screen/screen_metrics.h"
#include "screen/screen_state.h"
#include "winsys/event_loop.h"
#include "winsys/ui_host.h"

namespace winsys {
class InterruptSignals;
}

namespace tarvex::frontend {

struct FrontEndOptions {
  // The program's command line; the toolkit reads its own options from it.
  int* argc = nullptr;
  char** argv = nullptr;
  // Run the timers on a virtual clock (the windows still show).
  bool virtualTime = false;
  // The machine's code page: the screen's texts are bytes of it.
  unsigned codePage = 1252;
  // Answers given in advance: a box or prompt shows and takes its answer at once.
  std::optional<winsys::AnswerQueue> answers;
  // Whether a folder chosen in the folder browser (UTF-8) names a folder that exists.
  std::function<bool(std::string_view)> folderExists;
  // Signals that close the program; null: none.
  const winsys::InterruptSignals* closingSignals = nullptr;
  // The folder browser: the host folder of a machine path (UTF-8), and the
  // machine's name (UTF-8) of a host folder on its drives.
  std::function<std::optional<std::filesystem::path>(std::string_view)> hostFolderOf;
  std::function<std::optional<std::string>(const std::filesystem::path&)> machineFolderOf;
};

// What the windows need of the form. The front end keeps the references for
// as long as it is attached.
struct FormLink {
  // The form's screen, as the commands leave it.
  const screen::ScreenState* screen = nullptr;
  // The main window's caption.
  std::string caption;
  // The user's system colours, read afresh (a script may change them).
  std::function<screen::SystemColourTable()> systemColours;
  // The user closed the main window.
  std::function<void()> closedByUser;
  // The user closed the timed message window (MSG_WAIT): its wait ends.
  std::function<void()> timedMessageClosedByUser;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual winsys::EventLoop& loop() = 0;
  virtual winsys::UiHost& ui() = 0;
  virtual std::shared_ptr<const screen::ScreenMetrics> metrics() const = 0;

  // Creates the main window for the form; the windows follow the form's
  // screen from here on. detach() closes them (before the form goes).
  virtual void attach(FormLink link) = 0;
  virtual void detach() = 0;
  // The screen changed (a command ran): the windows show the new state.
  virtual void screenChanged() = 0;
  // The banner timer ticked: the banner is drawn again over every window.
  virtual void bannerTick() = 0;
  // The run is over: the desktop surface is given back.
  virtual void releaseSurface() = 0;
};

// The name of the module's entry point and its signature. The module is
// built from the same sources, so the types match.
inline constexpr const char* kFrontEndEntry = "tarvex_desktop_front_end_v1";
using FrontEndEntry = FrontEnd* (*)(FrontEndOptions* options, std::string* error);
inline constexpr const char* kFrontEndModule = "tarvex-desktop.so";

// Whether this run shows windows: a display is named (DISPLAY) and
// --headless was not given.
bool displayAvailable();

// Loads the module from `directory` (the program's own folder) and makes the
// front end; nothing, with `error` saying why, when the module is missing or
// the display cannot be opened.
std::unique_ptr<FrontEnd> loadFrontEnd(const std::filesystem::path& directory, FrontEndOptions options,
                                       std::string* error);

}  // namespace tarvex::frontend
