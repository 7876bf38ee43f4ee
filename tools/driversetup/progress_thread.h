// The progress window's thread and the one flag it shares with the main
// thread: set while no window runs, cleared when one is started, set again
// when the update returned.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "driversetup_ui.h"

namespace driversetup {

class ProgressThread {
 public:
  ProgressThread() = default;
  ProgressThread(const ProgressThread&) = delete;
  ProgressThread& operator=(const ProgressThread&) = delete;
  ~ProgressThread() { finish(); }

  // Starts the window's thread, only while no window runs. The flag is
  // cleared here, before the thread exists, so that a finish() that comes
  // before the window is up still ends it.
  bool start(std::unique_ptr<ProgressWindow> window);
  // Sets the flag, wakes the window's loop and waits for the thread.
  void finish();
  bool finished() const { return finished_.load(); }

 private:
  std::atomic<bool> finished_{true};
  std::unique_ptr<ProgressWindow> window_;
  std::thread thread_;
};

}  // namespace driversetup
