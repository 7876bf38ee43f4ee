/*
 * Runs one window at a time on its own thread; finish() sets the flag before waking it and frees
 * the window only after the join.
 */
#include "progress_thread.h"

namespace driversetup {

bool ProgressThread::start(std::unique_ptr<ProgressWindow> window) {
  if (!window || !finished_.load() || thread_.joinable()) return false;
  finished_.store(false);
  window_ = std::move(window);
  thread_ = std::thread([this] { window_->run(finished_); });
  return true;
}

void ProgressThread::finish() {
  finished_.store(true);
  if (!thread_.joinable()) return;
  window_->wake();
  thread_.join();
  window_.reset();
}

}  // namespace driversetup
