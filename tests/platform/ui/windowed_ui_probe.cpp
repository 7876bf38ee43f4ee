// A program without windows of its own that asks one thing through the
// process's user-interface host and prints the answer, for the tests of
// the windowed host on an X server:
//
//   windowed_ui_probe box CAPTION TEXT none|stop|exclamation|information
//   windowed_ui_probe ask CAPTION TEXT [TIMEOUT_MS]
//   windowed_ui_probe confirm CAPTION TEXT
//   windowed_ui_probe password CAPTION TEXT
//   windowed_ui_probe browse TITLE ROOT
//   windowed_ui_probe host        which host the process has: windowed or headless
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "winsys/process_ui_host.h"
#include "winsys/ui_host.h"

namespace {

winsys::MessageIcon iconNamed(const char* name) {
  if (std::strcmp(name, "stop") == 0) return winsys::MessageIcon::Stop;
  if (std::strcmp(name, "exclamation") == 0) return winsys::MessageIcon::Exclamation;
  if (std::strcmp(name, "information") == 0) return winsys::MessageIcon::Information;
  return winsys::MessageIcon::Plain;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "host") {
    std::string why;
    const bool windowed = winsys::makeWindowedUiHost(&why) != nullptr;
    std::printf("%s%s%s\n", windowed ? "windowed" : "headless", windowed ? "" : ": ", why.c_str());
    return 0;
  }
  if (argc < 4) return 2;
  winsys::UiHost& host = winsys::processUiHost();
  if (what == "box" && argc == 5) {
    host.messageBoxWithIcon(argv[2], argv[3], iconNamed(argv[4]));
    std::printf("answer: ok\n");
  } else if (what == "ask") {
    std::optional<std::chrono::milliseconds> timeout;
    if (argc == 5) timeout = std::chrono::milliseconds(std::stoi(argv[4]));
    std::printf("answer: %s\n", winsys::yesNoAnswerName(host.askYesNo(argv[2], argv[3], timeout)));
  } else if (what == "confirm") {
    std::printf("answer: %s\n", winsys::yesNoAnswerName(host.confirm(argv[2], argv[3])));
  } else if (what == "password") {
    const auto password = host.askPassword(argv[2], argv[3]);
    std::printf("answer: %s\n", password ? ("[" + *password + "]").c_str() : "none");
  } else if (what == "browse") {
    const auto folder = host.browseForFolder(argv[2], argv[3], 0);
    std::printf("answer: %s\n", folder ? folder->c_str() : "cancel");
  } else {
    return 2;
  }
  return 0;
}
