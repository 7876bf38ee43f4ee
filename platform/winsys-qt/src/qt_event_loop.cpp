// The windowed loop: the headless loops' timer table (TimerLoopBase), with
// Qt's event dispatcher doing the waiting. Whenever no posted task and no
// timer is ready, Qt's events are handled: until the next timer is due in
// real time; only what is pending in virtual time, before the clock jumps.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "eventloop/timer_loop_base.h"
#include "winsys/qt/qt_event_loop.h"

namespace winsys::qt {
namespace {

class QtEventLoop final : public detail::TimerLoopBase {
 public:
  explicit QtEventLoop(bool virtualTime)
      : virtualTime_(virtualTime),
        start_(std::chrono::steady_clock::now()),
        dispatcher_(QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {}

  Milliseconds now() const override {
    if (virtualTime_) return clock_;
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start_);
  }

 protected:
  bool waitUntil(std::optional<Milliseconds> due, std::unique_lock<std::mutex>& lock) override {
    const std::uint64_t seen = wakeups_.load();
    // Qt's handlers may use the loop (a button's click ends a modal wait,
    // a window's close posts a task): the table's lock is not held meanwhile.
    lock.unlock();
    bool goesOn = virtualTime_ ? waitVirtual(due, seen) : waitReal(due, seen);
    lock.lock();
    return goesOn;
  }

  void wake() override {
    ++wakeups_;
    // Thread-safe; a wake-up before the dispatcher blocks makes its next
    // wait return at once, so no post is missed.
    if (dispatcher_) dispatcher_->wakeUp();
  }

 private:
  bool waitReal(std::optional<Milliseconds> due, std::uint64_t seen) {
    if (due) {
      const auto rest = *due - now();
      if (rest.count() <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return true;
      }
      // One batch of Qt's events, or the alarm at the next timer's due
      // time, ends the wait: a click handled in that batch may have
      // answered the modal window the caller waits for, which it sees as
      // soon as this returns.
      QTimer alarm;
      alarm.setTimerType(Qt::PreciseTimer);
      alarm.setSingleShot(true);
      alarm.start(static_cast<int>(std::min<long long>(rest.count(), 24LL * 3600 * 1000)));
      if (wakeups_.load() == seen) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      return true;
    }
    // Nothing armed: a post, a quit or a window's event moves things on.
    if (wakeups_.load() == seen) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
  }

  bool waitVirtual(std::optional<Milliseconds> due, std::uint64_t seen) {
    // What the window system has for us first: it may answer a window or post.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (wakeups_.load() != seen) return true;
    if (due) {
      if (*due > clock_) clock_ = *due;
      return true;
    }
    // No timer will fire: only a person answering a modal window can still
    // change anything, and without one nothing ever will.
    if (!QGuiApplication::modalWindow()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
  }

  const bool virtualTime_;
  const std::chrono::steady_clock::time_point start_;
  QAbstractEventDispatcher* const dispatcher_;
  Milliseconds clock_{0};
  std::atomic<std::uint64_t> wakeups_{0};
};

}  // namespace

std::unique_ptr<EventLoop> makeQtEventLoop(bool virtualTime) { return std::make_unique<QtEventLoop>(virtualTime); }

}  // namespace winsys::qt
