// The event loop that drives the programs: window-style timers and modal
// nesting. Two implementations: real time and a virtual clock in which the
// timers fire in their order without waiting.
//
// Timer rules, as window timers behave:
//  - a timer fires one full interval after it was enabled;
//  - enabling a timer that runs already does not restart it;
//  - setting a new interval while it runs starts its interval anew (setting
//    the interval it has already changes nothing);
//  - a timer stays enabled after it fires (it fires every interval) until it
//    is disabled;
//  - a timer whose interval is 0 or less never fires, as a window timer
//    component with interval 0 never does;
//  - timers due at the same time fire in the order they were armed (enabled,
//    given a new interval, or re-armed by their previous tick).
// Ticks are delivered on the loop's thread between other work, also while a
// nested (modal) loop runs. A timer callback may disable, re-time or destroy
// its own timer (or any other) and may run a nested loop; the timer is
// re-armed for its next interval before its callback runs.
// Posted tasks run before any timer that is due at the same moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace winsys {

using Milliseconds = std::chrono::milliseconds;

class EventLoop {
 public:
  using TimerId = std::uint32_t;

  virtual ~EventLoop() = default;

  // A new timer, disabled, with the given interval.
  virtual TimerId createTimer(Milliseconds interval, std::function<void()> onTick) = 0;
  virtual void destroyTimer(TimerId id) = 0;
  virtual void setEnabled(TimerId id, bool enabled) = 0;
  virtual bool isEnabled(TimerId id) const = 0;
  virtual void setInterval(TimerId id, Milliseconds interval) = 0;
  virtual Milliseconds interval(TimerId id) const = 0;

  // Runs `task` once on the loop's thread as soon as the loop is idle. May be
  // called from any thread (it wakes a waiting real-time loop).
  virtual void post(std::function<void()> task) = 0;

  // Runs the loop until quit(); returns the code given to quit(). The virtual
  // loop also returns (with 0) when nothing can ever happen again. After it
  // returned, the loop may be run again. quit() may be called from any thread.
  virtual int run() = 0;
  virtual void quit(int exitCode) = 0;
  virtual bool quitRequested() const = 0;

  // Runs a nested loop until `done()` is true or quit() was called (a modal
  // window's loop). Timers keep firing inside it. A quit() leaves the
  // request standing, so the outer run() ends too. The virtual loop also
  // returns when nothing can ever happen again (`done` can then never turn
  // true).
  virtual void runNested(const std::function<bool()>& done) = 0;

  // Milliseconds since the loop was created (the tick count).
  virtual Milliseconds now() const = 0;
};

// Real time: waits on a monotonic clock.
std::unique_ptr<EventLoop> makeRealTimeLoop();
// Virtual time: when nothing is ready, the clock jumps to the next timer.
// The loop ends by itself (run() returns 0) when no timer is enabled and
// nothing is posted, since nothing could ever happen again.
std::unique_ptr<EventLoop> makeVirtualTimeLoop();

}  // namespace winsys
