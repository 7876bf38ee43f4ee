// The headless real-time loop: a monotonic clock and a condition variable
// that a post or quit (from any thread) wakes.
#include <chrono>
#include <condition_variable>

#include "eventloop/timer_loop_base.h"

namespace winsys {
namespace {

class RealTimeLoop final : public detail::TimerLoopBase {
 public:
  RealTimeLoop() : start_(std::chrono::steady_clock::now()) {}

  Milliseconds now() const override {
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start_);
  }

 protected:
  bool waitUntil(std::optional<Milliseconds> due, std::unique_lock<std::mutex>& lock) override {
    const std::uint64_t seen = wakeups_;
    auto woken = [&] { return wakeups_ != seen; };
    if (due) {
      wakeup_.wait_until(lock, start_ + *due, woken);
    } else {
      wakeup_.wait(lock, woken);
    }
    return true;
  }

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      ++wakeups_;
    }
    wakeup_.notify_all();
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::condition_variable wakeup_;
  std::uint64_t wakeups_ = 0;
};

}  // namespace

std::unique_ptr<EventLoop> makeRealTimeLoop() { return std::make_unique<RealTimeLoop>(); }

}  // namespace winsys
