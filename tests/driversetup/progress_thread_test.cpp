// The progress thread and its flag: started only while no window runs, the
// window's loop ended by finish(), also when finish() comes before the
// window is up.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "progress_thread.h"

namespace {

using namespace driversetup;

// A window whose loop waits on a condition until the flag is set.
class FakeWindow : public ProgressWindow {
 public:
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0, returned = 0;
    bool sawFlagClearAtStart = false;
  };
  explicit FakeWindow(Log& log) : log_(log) {}

  void run(const std::atomic<bool>& finished) override {
    std::unique_lock lock(log_.mutex);
    ++log_.runs;
    log_.sawFlagClearAtStart = !finished.load();
    log_.changed.notify_all();
    log_.changed.wait(lock, [&] { return finished.load() && woken_; });
    ++log_.returned;
  }
  void wake() override {
    std::lock_guard lock(log_.mutex);
    woken_ = true;
    log_.changed.notify_all();
  }

 private:
  Log& log_;
  bool woken_ = false;
};

TEST(ProgressThreadTest, RunsTheWindowUntilFinished) {
  FakeWindow::Log log;
  ProgressThread thread;
  EXPECT_TRUE(thread.finished());
  ASSERT_TRUE(thread.start(std::make_unique<FakeWindow>(log)));
  EXPECT_FALSE(thread.finished());
  {
    std::unique_lock lock(log.mutex);
    log.changed.wait(lock, [&] { return log.runs == 1; });
  }
  EXPECT_TRUE(log.sawFlagClearAtStart);
  // A second window is not started while one runs.
  FakeWindow::Log other;
  EXPECT_FALSE(thread.start(std::make_unique<FakeWindow>(other)));
  thread.finish();
  EXPECT_TRUE(thread.finished());
  EXPECT_EQ(log.returned, 1);
  EXPECT_EQ(other.runs, 0);
}

TEST(ProgressThreadTest, AFinishBeforeTheWindowRunsStillEndsIt) {
  FakeWindow::Log log;
  ProgressThread thread;
  ASSERT_TRUE(thread.start(std::make_unique<FakeWindow>(log)));
  thread.finish();  // at once: the thread may not have run the window yet
  EXPECT_EQ(log.returned, log.runs);
  EXPECT_TRUE(thread.finished());
}

TEST(ProgressThreadTest, NoWindowNoThread) {
  ProgressThread thread;
  EXPECT_FALSE(thread.start(nullptr));
  EXPECT_TRUE(thread.finished());
  thread.finish();
}

}  // namespace
