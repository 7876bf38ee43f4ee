// The event loop that drives the programs: window-style timers and modal
// nesting. Two implementations: real time and a virtual clock in which the
// timers fire in their order without waiting.
//
// Timer rules, as window timers behave:
//  - a timer fires one full interval after it was enabled;
//  - enabling a timer that runs already does not restart it;
//  - setting a new interval while it runs starts its interval anew;
//  - a timer stays enabled after it fires (it fires every interval) until it
//    is disabled.
// Ticks are delivered on the loop's thread between other work, also while a
// nested (modal) loop runs.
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

  // Runs `task` once on the loop's thread as soon as the loop is idle.
  virtual void post(std::function<void()> task) = 0;

  // Runs the loop until quit(); returns the code given to quit().
  virtual int run() = 0;
  virtual void quit(int exitCode) = 0;
  virtual bool quitRequested() const = 0;

  // Runs a nested loop until `done()` is true or quit() was called (a modal
  // window's loop). Timers keep firing inside it.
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
