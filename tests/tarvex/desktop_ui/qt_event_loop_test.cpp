// The windowed loop keeps the headless loops' timer rules while Qt's own
// events are handled between them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <thread>
#include <vector>

#include "winsys/qt/qt_event_loop.h"

namespace {

using winsys::Milliseconds;

class QtLoopTest : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<winsys::EventLoop> loop_ = winsys::qt::makeQtEventLoop(GetParam());
};

TEST_P(QtLoopTest, TimersFireInTheirOrderAndQuitEndsTheRun) {
  std::vector<std::string> fired;
  auto slow = loop_->createTimer(Milliseconds(30), [&] { fired.push_back("slow"); });
  auto fast = loop_->createTimer(Milliseconds(10), [&] {
    fired.push_back("fast");
    if (fired.size() >= 4) loop_->quit(7);
  });
  loop_->setEnabled(slow, true);
  loop_->setEnabled(fast, true);
  EXPECT_EQ(loop_->run(), 7);
  EXPECT_GE(loop_->now().count(), 30);
  // On the virtual clock the order is exact: at 30 ms the slow timer, armed
  // before the fast one's second re-arming, comes first. Real time only
  // promises that a timer never fires early.
  if (GetParam()) {
    EXPECT_EQ(fired, (std::vector<std::string>{"fast", "fast", "slow", "fast"}));
  }
}

TEST_P(QtLoopTest, QtEventsAreHandledWhileTheLoopWaits) {
  bool qtTimerFired = false;
  QTimer::singleShot(5, [&] { qtTimerFired = true; });
  auto timer = loop_->createTimer(Milliseconds(50), [&] {});
  loop_->setEnabled(timer, true);
  loop_->runNested([&] { return qtTimerFired; });
  EXPECT_TRUE(qtTimerFired);
}

TEST_P(QtLoopTest, APostFromAnotherThreadWakesTheLoop) {
  // The virtual loop ends when nothing is armed, before another thread may
  // post; a timer keeps it alive here.
  auto keepAlive = loop_->createTimer(Milliseconds(60'000), [] {});
  loop_->setEnabled(keepAlive, GetParam());
  std::thread poster([&] { loop_->post([&] { loop_->quit(3); }); });
  EXPECT_EQ(loop_->run(), 3);
  poster.join();
}

TEST_P(QtLoopTest, NestedRunKeepsOuterTimersFiring) {
  int ticks = 0;
  auto banner = loop_->createTimer(Milliseconds(80), [&] { ++ticks; });
  loop_->setEnabled(banner, true);
  const auto until = loop_->now() + Milliseconds(440);
  auto end = loop_->createTimer(Milliseconds(440), [] {});
  loop_->setEnabled(end, true);
  loop_->runNested([&] { return loop_->now() >= until; });
  if (GetParam()) {
    EXPECT_EQ(ticks, 5);
  } else {  // a busy machine may fire late, never early
    EXPECT_TRUE(ticks >= 1 && ticks <= 5) << ticks;
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, QtLoopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Virtual" : "Real"; });

TEST(QtVirtualLoopTest, EndsWhenNothingCanHappenAndNoWindowWaits) {
  auto loop = winsys::qt::makeQtEventLoop(true);
  EXPECT_EQ(loop->run(), 0);
}

TEST(QtVirtualLoopTest, HoursPassAtOnce) {
  auto loop = winsys::qt::makeQtEventLoop(true);
  auto timer = loop->createTimer(Milliseconds(3'600'000), [&] { loop->quit(0); });
  loop->setEnabled(timer, true);
  loop->run();
  EXPECT_EQ(loop->now(), Milliseconds(3'600'000));
}

}  // namespace
