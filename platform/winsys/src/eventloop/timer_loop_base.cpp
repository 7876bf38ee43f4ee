#include "eventloop/timer_loop_base.h"

#include <utility>

namespace winsys::detail {

EventLoop::TimerId TimerLoopBase::createTimer(Milliseconds interval, std::function<void()> onTick) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  Timer timer;
  timer.interval = interval;
  timer.onTick = std::make_shared<std::function<void()>>(std::move(onTick));
  timers_.emplace(id, std::move(timer));
  return id;
}

void TimerLoopBase::destroyTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  // The callback itself stays alive while it runs: step() holds a copy.
  timers_.erase(id);
}

void TimerLoopBase::arm(Timer& timer) {
  timer.due = now() + timer.interval;
  timer.armOrder = nextArmOrder_++;
}

void TimerLoopBase::setEnabled(TimerId id, bool enabled) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Timer& timer = it->second;
  if (timer.enabled == enabled) return;  // enabling a running timer does not restart it
  timer.enabled = enabled;
  if (enabled) arm(timer);
}

bool TimerLoopBase::isEnabled(TimerId id) const {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  return it != timers_.end() && it->second.enabled;
}

void TimerLoopBase::setInterval(TimerId id, Milliseconds interval) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Timer& timer = it->second;
  if (timer.interval == interval) return;  // only a new value restarts a running timer
  timer.interval = interval;
  if (timer.enabled) arm(timer);
}

Milliseconds TimerLoopBase::interval(TimerId id) const {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  return it == timers_.end() ? Milliseconds{0} : it->second.interval;
}

void TimerLoopBase::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  wake();
}

void TimerLoopBase::quit(int exitCode) {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    exitCode_ = exitCode;
  }
  wake();
}

bool TimerLoopBase::quitRequested() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

bool TimerLoopBase::step() {
  std::unique_lock lock(mutex_);
  if (!posted_.empty()) {
    auto task = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    if (task) task();
    return true;
  }

  Timer* next = nullptr;
  for (auto& [id, timer] : timers_) {
    if (!canFire(timer)) continue;
    if (!next || timer.due < next->due || (timer.due == next->due && timer.armOrder < next->armOrder))
      next = &timer;
  }
  if (next && next->due <= now()) {
    // Re-arm before the tick runs: a nested loop inside the callback then
    // sees the timer's next due time, and whatever the callback does to the
    // timer (disable, new interval, destroy) is the last word.
    arm(*next);
    auto onTick = next->onTick;
    lock.unlock();
    if (onTick && *onTick) (*onTick)();
    return true;
  }
  if (quit_) return true;
  return waitUntil(next ? std::optional<Milliseconds>(next->due) : std::nullopt, lock);
}

int TimerLoopBase::run() {
  while (!quitRequested()) {
    if (!step()) break;
  }
  std::lock_guard lock(mutex_);
  const int code = quit_ ? exitCode_ : 0;
  quit_ = false;  // the loop may be run again
  exitCode_ = 0;
  return code;
}

void TimerLoopBase::runNested(const std::function<bool()>& done) {
  while (!quitRequested() && !(done && done())) {
    if (!step()) return;  // nothing can happen, so `done` can never turn true
  }
}

}  // namespace winsys::detail
