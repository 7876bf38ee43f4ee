/*
 * Gives the process one UiHost to ask. An installed host comes first; otherwise a fallback is
 * built at first need and kept. The mutex covers the choice of host, not the calls made on it
 * afterwards.
 */
#include "winsys/process_ui_host.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace winsys {
namespace {

std::mutex& hostMutex() {
  static std::mutex mutex;
  return mutex;
}
UiHost* installed = nullptr;

}  // namespace

void setProcessUiHost(UiHost* host) {
  std::lock_guard lock(hostMutex());
  // The host is not owned and must outlive its use; null brings the fallback back.
  installed = host;
}

UiHost& processUiHost() {
  std::lock_guard lock(hostMutex());
  if (installed) return *installed;
  static std::unique_ptr<UiHost> fallback = [] {
    std::optional<AnswerQueue> answers;
    if (const char* file = std::getenv("WINSYS_ANSWERS"); file && *file) {
      std::string error;
      answers = AnswerQueue::load(file, &error);
      if (!answers) std::fprintf(stderr, "%s\n", error.c_str());
    } else if (auto windowed = makeWindowedUiHost(nullptr)) {
      return windowed;
    }
    return makeHeadlessUiHost(std::move(answers), stdin, stderr);
  }();
  return *fallback;
}

}  // namespace winsys
