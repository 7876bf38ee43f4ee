// The part both event loops share: the timer table with its firing rules and
// the queue of posted tasks. The subclasses only supply the clock and the
// way of waiting for the next due time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "winsys/event_loop.h"

namespace winsys::detail {

class TimerLoopBase : public EventLoop {
 public:
  TimerId createTimer(Milliseconds interval, std::function<void()> onTick) override;
  void destroyTimer(TimerId id) override;
  void setEnabled(TimerId id, bool enabled) override;
  bool isEnabled(TimerId id) const override;
  void setInterval(TimerId id, Milliseconds interval) override;
  Milliseconds interval(TimerId id) const override;

  void post(std::function<void()> task) override;

  int run() override;
  void quit(int exitCode) override;
  bool quitRequested() const override;
  void runNested(const std::function<bool()>& done) override;

 protected:
  // Waits until the loop time reaches `due`, a task is posted or quit() is
  // called; with no `due`, until one of the latter. Returns false when that
  // wait could never end (nothing can ever happen again).
  virtual bool waitUntil(std::optional<Milliseconds> due, std::unique_lock<std::mutex>& lock) = 0;
  // Wakes a waiting loop (a post or quit from another thread).
  virtual void wake() {}

  mutable std::mutex mutex_;

 private:
  struct Timer {
    Milliseconds interval{0};
    bool enabled = false;
    Milliseconds due{0};
    std::uint64_t armOrder = 0;   // ties at one due time fire in arming order
    std::shared_ptr<std::function<void()>> onTick;
  };

  // Runs one posted task or one due timer, or waits for the next one.
  // False when nothing can ever happen again.
  bool step();
  void arm(Timer& timer);
  static bool canFire(const Timer& timer) { return timer.enabled && timer.interval.count() > 0; }

  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  std::uint64_t nextArmOrder_ = 1;
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
  int exitCode_ = 0;
};

}  // namespace winsys::detail
