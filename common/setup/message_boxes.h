// The setup routines' message boxes: text, caption, icon and an OK button,
// no owner window. They go through a user-interface host; a host that has
// no icons shows the caption and the text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "winsys/ui_host.h"

namespace halvane::setup {

enum class BoxIcon { None, Stop, Exclamation, Information };
std::string_view boxIconName(BoxIcon icon);  // "none", "stop", "exclamation", "information"
winsys::MessageIcon messageIconOf(BoxIcon icon);

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  BoxIcon icon = BoxIcon::None;
  bool operator==(const MessageBoxRequest&) const = default;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Returns when the box was confirmed.
  virtual void show(const MessageBoxRequest& box) = 0;
};

// Boxes through a winsys user-interface host (the terminal's, an answers
// file's, or the windows of one that has them).
class UiHostMessageBoxes final : public MessageBoxes {
 public:
  explicit UiHostMessageBoxes(winsys::UiHost& host) : host_(host) {}
  void show(const MessageBoxRequest& box) override {
    host_.messageBoxWithIcon(box.caption, box.text, messageIconOf(box.icon));
  }

 private:
  winsys::UiHost& host_;
};

// The user-interface host of a library running in an installer's process.
// For unattended runs, the headless host with its answers from the file
// that $HALVANE_SETUP_ANSWERS names (one "ok" a box; when they run out, the
// terminal, else each box is confirmed at once). Otherwise the windowed
// host when the display opens (winsys::makeWindowedUiHost), else the
// headless host on the terminal. Nothing, and `error` naming the file, when
// the answers file cannot be read.
std::unique_ptr<winsys::UiHost> makeProcessUiHost(std::string* error);

}  // namespace halvane::setup
