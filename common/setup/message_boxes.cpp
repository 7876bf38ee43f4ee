/*
 * Translates box icons into names and host icons, and chooses the host that shows the boxes: an
 * answers file first, then windows, then the terminal.
 */
#include "common/setup/message_boxes.h"

#include <cstdio>
#include <cstdlib>

namespace halvane::setup {

std::string_view boxIconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Stop: return "stop";
    case BoxIcon::Exclamation: return "exclamation";
    case BoxIcon::Information: return "information";
  }
  return "none";
}

winsys::MessageIcon messageIconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return winsys::MessageIcon::Plain;
    case BoxIcon::Stop: return winsys::MessageIcon::Stop;
    case BoxIcon::Exclamation: return winsys::MessageIcon::Exclamation;
    case BoxIcon::Information: return winsys::MessageIcon::Information;
  }
  return winsys::MessageIcon::Plain;
}

std::unique_ptr<winsys::UiHost> makeProcessUiHost(std::string* error) {
  std::optional<winsys::AnswerQueue> answers;
  // A variable set to an empty string counts as unset, so the windowed host is still tried.
  if (const char* file = std::getenv("HALVANE_SETUP_ANSWERS"); file && *file) {
    answers = winsys::AnswerQueue::load(file, error);
    if (!answers) return nullptr;
  } else if (auto windowed = winsys::makeWindowedUiHost(nullptr)) {
    return windowed;
  }
  // `answers` holds a value here only when a file was loaded; otherwise the headless host gets
  // none.
  return winsys::makeHeadlessUiHost(std::move(answers), stdin, stdout);
}

}  // namespace halvane::setup
