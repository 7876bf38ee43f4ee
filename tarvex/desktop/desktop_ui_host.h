// The user-interface host of a run with windows: the message box titled as
// asked with one OK button, the timed yes/no prompt TF_WaitForUser with its
// countdown bar, and the folder browser. Every window is modal without a
// loop of its own: it waits with the event loop's runNested(), so the
// program's timers (the banner's) keep firing under it. Answers given in
// advance are taken at once, after the window has shown.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "winsys/event_loop.h"
#include "winsys/ui_host.h"

namespace winsys {
class InterruptSignals;
}

namespace tarvex::desktop {

struct DesktopUiOptions {
  winsys::EventLoop* loop = nullptr;  // required; outlives the host
  std::optional<winsys::AnswerQueue> answers;
  // Whether a chosen folder (UTF-8) exists on the machine; unset: any.
  std::function<bool(std::string_view)> folderExists;
  // From the first closing signal on, a waiting window ends unanswered
  // (Closed, a cancelled browse) and closing() is true. Null: never.
  const winsys::InterruptSignals* closingSignals = nullptr;
  // Brings the main window to the front; MSGBOX does it before its box.
  std::function<void()> raiseMainWindow;
  // The folder browser starts at the host folder of a machine path (UTF-8)
  // and hands back the machine's name (C:\...) of the folder chosen on its
  // drives. Unset: host paths both ways.
  std::function<std::optional<std::filesystem::path>(std::string_view)> hostFolderOf;
  std::function<std::optional<std::string>(const std::filesystem::path&)> machineFolderOf;
  // Where each box's text and answer are recorded (null: nowhere).
  std::FILE* record = stdout;
};

std::unique_ptr<winsys::UiHost> makeDesktopUiHost(DesktopUiOptions options);

}  // namespace tarvex::desktop
