// Timer rules on the virtual clock: each scenario sets up named timers and
// actions, and the ticks it produces (name@time) must match exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "winsys/event_loop.h"

namespace {

using winsys::EventLoop;
using winsys::Milliseconds;
using namespace std::chrono_literals;

// Named timers on one loop, with a log of their ticks.
struct Harness {
  // The tick callbacks capture this harness by pointer and the harness refers to the loop, so both
  // must stay in place for as long as the loop runs.
  explicit Harness(EventLoop& l) : loop(l) {}
  EventLoop& loop;
  std::map<std::string, EventLoop::TimerId> ids;
  std::vector<std::string> ticks;
  std::map<std::string, std::function<void()>> onTick;  // extra work per tick
  std::map<std::string, int> count;

  // Creates the timer without starting it; a scenario has to call enable(). A tick is logged and
  // counted before its extra work runs, so that work already sees the current tick in count.
  EventLoop::TimerId timer(const std::string& name, Milliseconds interval) {
    auto id = loop.createTimer(interval, [this, name] {
      ticks.push_back(name + "@" + std::to_string(loop.now().count()));
      ++count[name];
      // Looked up at each tick, so a scenario may fill onTick after it has created the timer.
      if (auto it = onTick.find(name); it != onTick.end() && it->second) it->second();
    });
    ids[name] = id;
    return id;
  }
  // A misspelled name throws from at(), where the index operator would quietly add id 0.
  void enable(const std::string& name, bool on = true) { loop.setEnabled(ids.at(name), on); }
  // Runs `action` once at `at` ms (through a one-shot helper timer).
  void at(Milliseconds when, std::function<void()> action) {
    // The callback needs its timer's id, which is known only once createTimer has returned. The
    // shared slot is filled afterwards and lives on in the callback after this method ends.
    auto idSlot = std::make_shared<EventLoop::TimerId>(0);
    *idSlot = loop.createTimer(when, [this, idSlot, action] {
      // Destroying the timer first makes it fire once. The action is then called from the same
      // callback, so the loop has to keep a running callback alive even when its timer is gone.
      loop.destroyTimer(*idSlot);
      action();
    });
    loop.setEnabled(*idSlot, true);
  }
  std::string joined() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < ticks.size(); ++i) out << (i ? " " : "") << ticks[i];
    return out.str();
  }
};

// A stop time above 0 ends the run through quit with code 7. With 0 the scenario must run out of
// enabled timers by itself, and run() then returns 0.
struct Scenario {
  const char* name;
  std::function<void(Harness&)> setup;
  long stopAt;           // the loop is quit at this time (0: runs until idle)
  const char* expected;  // the ticks, in order
};

class VirtualTimerScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(VirtualTimerScenario, TicksAtExpectedTimes) {
  const Scenario& scenario = GetParam();
  auto loop = winsys::makeVirtualTimeLoop();
  Harness h{*loop};
  scenario.setup(h);
  // The stop timer is armed after the scenario's own timers. The stop times used below fall
  // between ticks, so the order of ties never decides whether a last tick is logged.
  if (scenario.stopAt > 0) h.at(Milliseconds(scenario.stopAt), [&] { loop->quit(7); });
  const int code = loop->run();
  EXPECT_EQ(h.joined(), scenario.expected);
  EXPECT_EQ(code, scenario.stopAt > 0 ? 7 : 0);
}

const Scenario kScenarios[] = {
    {"PeriodicUntilStopped",
     [](Harness& h) { h.timer("A", 50ms); h.enable("A"); }, 175, "A@50 A@100 A@150"},
    {"FiresOneIntervalAfterEnable",
     [](Harness& h) {
       // Enabled at 30, the timer is first due at 30 + 100 = 130 and then at 230; the next, at
       // 330, lies past the stop.
       h.timer("A", 100ms);
       h.at(30ms, [&h] { h.enable("A"); });
     },
     250, "A@130 A@230"},
    {"TiesFireInEnableOrder",
     [](Harness& h) {
       // Created as A, B but enabled as B, A: the order of enabling decides the tie, and it holds
       // in the second round because B is also re-armed first.
       h.timer("A", 50ms);
       h.timer("B", 50ms);
       h.enable("B");
       h.enable("A");
     },
     120, "B@50 A@50 B@100 A@100"},
    {"EnablingRunningTimerDoesNotRestart",
     [](Harness& h) {
       // Had the second enable at 70 restarted the timer, the first tick would come at 170.
       h.timer("A", 100ms);
       h.enable("A");
       h.at(70ms, [&h] { h.enable("A"); });
     },
     250, "A@100 A@200"},
    {"NewIntervalWhileRunningRestarts",
     [](Harness& h) {
       // The new interval counts from the moment of the change: 70 + 200 = 270, then 470. The tick
       // due at 100 is dropped.
       h.timer("A", 100ms);
       h.enable("A");
       h.at(70ms, [&h] { h.loop.setInterval(h.ids["A"], 200ms); });
     },
     500, "A@270 A@470"},
    {"SameIntervalChangesNothing",
     [](Harness& h) {
       // Setting the value the timer already has must not count as a change, or the first tick
       // would move from 100 to 170.
       h.timer("A", 100ms);
       h.enable("A");
       h.at(70ms, [&h] { h.loop.setInterval(h.ids["A"], 100ms); });
     },
     250, "A@100 A@200"},
    {"DisableThenEnableRestarts",
     [](Harness& h) {
       // Unlike a plain second enable, going through disabled forgets the time already waited: 70
       // + 100 = 170.
       h.timer("A", 100ms);
       h.enable("A");
       h.at(70ms, [&h] {
         h.enable("A", false);
         h.enable("A");
       });
     },
     300, "A@170 A@270"},
    {"NewIntervalWhileDisabledAppliesAtEnable",
     [](Harness& h) {
       h.timer("A", 100ms);
       h.loop.setInterval(h.ids["A"], 40ms);
       h.enable("A");
     },
     130, "A@40 A@80 A@120"},
    {"DestroyInsideOwnTick",
     [](Harness& h) {
       // A timer may destroy itself while its callback runs. There is no stop time, so the run
       // ends only if the timer is really gone.
       h.timer("A", 50ms);
       h.onTick["A"] = [&h] { h.loop.destroyTimer(h.ids["A"]); };
       h.enable("A");
     },
     0, "A@50"},
    {"DisableInsideOwnTickThenRunsNothingMore",
     [](Harness& h) {
       h.timer("A", 50ms);
       h.onTick["A"] = [&h] { h.enable("A", false); };
       h.enable("A");
     },
     0, "A@50"},
    {"DelayHandsOverToCommandTimer",  // a DELAY,3 and the command timer after it
     [](Harness& h) {
       // Cmd ticks at 50, stops itself and starts Delay with 300, due at 350. Delay stops itself
       // and starts Cmd again, due at 400. On that second tick the count is 2, so nothing is armed
       // and the loop goes idle.
       h.timer("Cmd", 50ms);
       h.timer("Delay", 100ms);
       h.onTick["Cmd"] = [&h] {
         h.enable("Cmd", false);
         if (h.count["Cmd"] == 1) {
           h.loop.setInterval(h.ids["Delay"], 300ms);
           h.enable("Delay");
         }
       };
       h.onTick["Delay"] = [&h] {
         h.enable("Delay", false);
         h.enable("Cmd");
       };
       h.enable("Cmd");
     },
     0, "Cmd@50 Delay@350 Cmd@400"},
    {"NewIntervalInsideOwnTick",
     [](Harness& h) {
       // Inside the tick at 50 the new interval counts from that tick, giving 250. The tick at 250
       // sets 200 again, which changes nothing.
       h.timer("A", 50ms);
       h.onTick["A"] = [&h] { h.loop.setInterval(h.ids["A"], 200ms); };
       h.enable("A");
     },
     300, "A@50 A@250"},
    {"ZeroIntervalNeverFires",
     [](Harness& h) {
       h.timer("A", 0ms);
       h.timer("B", -5ms);
       h.enable("A");
       h.enable("B");
     },
     0, ""},
    {"TwoPeriodsInterleave",  // at 90 B was armed (45) before A (60)
     [](Harness& h) {
       h.timer("A", 30ms);
       h.timer("B", 45ms);
       h.enable("A");
       h.enable("B");
     },
     100, "A@30 B@45 A@60 B@90 A@90"},
    {"EnablingOtherTimerAtSameDueKeepsArmOrder",  // B armed in A's tick: due later anyway
     [](Harness& h) {
       // A is first at 100 although B was enabled during A's tick at 50: a periodic timer is
       // re-armed before its callback runs. Enabling B again in the later ticks does not restart
       // it.
       h.timer("A", 50ms);
       h.timer("B", 50ms);
       h.onTick["A"] = [&h] { h.enable("B"); };
       h.enable("A");
     },
     160, "A@50 A@100 B@100 A@150 B@150"},
};

INSTANTIATE_TEST_SUITE_P(Rules, VirtualTimerScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A timer that was never enabled does not keep the loop running or move the clock.
TEST(VirtualTimeLoop, RunReturnsAtOnceWhenNothingCanHappen) {
  auto loop = winsys::makeVirtualTimeLoop();
  loop->createTimer(50ms, [] {});  // never enabled
  EXPECT_EQ(loop->run(), 0);
  EXPECT_EQ(loop->now(), 0ms);
}

TEST(VirtualTimeLoop, LongDelayPassesInstantlyAndClockAdvances) {
  auto loop = winsys::makeVirtualTimeLoop();
  int ticks = 0;
  auto id = loop->createTimer(Milliseconds(600'000), [&] { ++ticks; });
  loop->setEnabled(id, true);
  loop->post([&] {});
  // One millisecond after the first timer's tick, so that tick counts exactly once before the
  // quit.
  auto stop = loop->createTimer(Milliseconds(600'001), [&] { loop->quit(3); });
  loop->setEnabled(stop, true);
  EXPECT_EQ(loop->run(), 3);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(loop->now(), Milliseconds(600'001));
}

TEST(VirtualTimeLoop, PostedTasksRunInOrderBeforeDueTimers) {
  auto loop = winsys::makeVirtualTimeLoop();
  std::vector<std::string> order;
  // Declared before the timer is created because the callback captures it by reference and reads
  // it at the tick.
  EventLoop::TimerId id = 0;
  id = loop->createTimer(10ms, [&] {
    order.push_back("timer@" + std::to_string(loop->now().count()));
    loop->setEnabled(id, false);
    loop->post([&] { order.push_back("posted-in-tick@" + std::to_string(loop->now().count())); });
    loop->quit(0);
  });
  loop->setEnabled(id, true);
  loop->post([&] { order.push_back("first"); });
  loop->post([&] { order.push_back("second"); });
  loop->run();
  // The quit ends the loop before the task posted in the tick runs.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "timer@10"}));
  // A quit neither discards waiting tasks nor sticks to the loop: the next run works through the
  // queue, with the clock still at 10.
  EXPECT_EQ(loop->run(), 0);  // runs again: the posted task, then nothing
  EXPECT_EQ(order.back(), "posted-in-tick@10");
}

TEST(VirtualTimeLoop, NestedLoopKeepsTimersFiring) {
  auto loop = winsys::makeVirtualTimeLoop();
  std::vector<std::string> log;
  bool closed = false;
  EventLoop::TimerId banner = loop->createTimer(80ms, [&] { log.push_back("banner@" + std::to_string(loop->now().count())); });
  EventLoop::TimerId close = loop->createTimer(250ms, [&] {
    loop->setEnabled(close, false);
    closed = true;
  });
  EventLoop::TimerId cmd = 0;
  // At 50 this timer stops itself and arms close for 50 + 250 = 300, then waits in the nested loop
  // while banner ticks at 80, 160 and 240. Its next tick, at 320, comes too late.
  cmd = loop->createTimer(50ms, [&] {
    loop->setEnabled(cmd, false);
    log.push_back("modal-open@" + std::to_string(loop->now().count()));
    loop->setEnabled(close, true);  // the user closes the box 250 ms later
    loop->runNested([&] { return closed; });
    log.push_back("modal-closed@" + std::to_string(loop->now().count()));
    // Banner would otherwise keep ticking and the outer run would never become idle.
    loop->setEnabled(banner, false);
  });
  loop->setEnabled(banner, true);
  loop->setEnabled(cmd, true);
  EXPECT_EQ(loop->run(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"modal-open@50", "banner@80", "banner@160", "banner@240",
                                           "modal-closed@300"}));
}

// The condition never becomes true, yet with no task or timer left the nested loop gives up
// instead of hanging.
TEST(VirtualTimeLoop, NestedLoopReturnsWhenNothingCanHappen) {
  auto loop = winsys::makeVirtualTimeLoop();
  bool returned = false;
  loop->post([&] {
    loop->runNested([] { return false; });
    returned = true;
  });
  EXPECT_EQ(loop->run(), 0);
  EXPECT_TRUE(returned);
}

// The tick at 20 quits with 5 while the nested loop runs. Control still returns to the posted
// task, which raises after once, and then the outer run ends with the same code.
TEST(VirtualTimeLoop, QuitInsideNestedLoopEndsOuterRunWithItsCode) {
  auto loop = winsys::makeVirtualTimeLoop();
  auto tick = loop->createTimer(20ms, [&] { loop->quit(5); });
  int after = 0;
  loop->post([&] {
    loop->setEnabled(tick, true);
    loop->runNested([] { return false; });
    ++after;
  });
  auto other = loop->createTimer(100ms, [&] { ++after; });
  loop->setEnabled(other, true);
  EXPECT_EQ(loop->run(), 5);
  EXPECT_EQ(after, 1);  // the nested loop returned, the 100 ms timer never ran
  EXPECT_EQ(loop->now(), 20ms);
}

// Setters do nothing for an id that was never given out, and the getters answer false and 0.
TEST(VirtualTimeLoop, UnknownTimerIdsAreIgnored) {
  auto loop = winsys::makeVirtualTimeLoop();
  loop->setEnabled(99, true);
  loop->setInterval(99, 10ms);
  loop->destroyTimer(99);
  EXPECT_FALSE(loop->isEnabled(99));
  EXPECT_EQ(loop->interval(99), 0ms);
  auto id = loop->createTimer(10ms, [] {});
  EXPECT_EQ(loop->interval(id), 10ms);
  EXPECT_FALSE(loop->isEnabled(id));
}

// Real time: tiny intervals; only counts and order are checked, never timing.
TEST(RealTimeLoop, TicksAndQuits) {
  auto loop = winsys::makeRealTimeLoop();
  int ticks = 0;
  EventLoop::TimerId id = 0;
  id = loop->createTimer(1ms, [&] {
    // Disabling the timer along with the quit keeps the count at exactly 3.
    if (++ticks == 3) {
      loop->setEnabled(id, false);
      loop->quit(4);
    }
  });
  loop->setEnabled(id, true);
  EXPECT_EQ(loop->run(), 4);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(loop->isEnabled(id));
}

// The post may come before or after run() starts waiting, and both orders must work: an early task
// stays queued, a late one wakes the loop.
TEST(RealTimeLoop, PostFromAnotherThreadWakesTheLoop) {
  auto loop = winsys::makeRealTimeLoop();
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    loop->post([&] {
      ran = true;
      loop->quit(9);
    });
  });
  EXPECT_EQ(loop->run(), 9);
  // A thread must be joined before its object is destroyed, and this one uses locals of the test
  // by reference.
  poster.join();
  EXPECT_TRUE(ran);
}

TEST(RealTimeLoop, NestedLoopEndsWhenDone) {
  auto loop = winsys::makeRealTimeLoop();
  int ticks = 0;
  auto id = loop->createTimer(1ms, [&] { ++ticks; });
  loop->post([&] {
    loop->setEnabled(id, true);
    loop->runNested([&] { return ticks >= 2; });
    loop->quit(1);
  });
  EXPECT_EQ(loop->run(), 1);
  // At least 2, since on a real clock further ticks may slip in before the nested loop checks its
  // condition.
  EXPECT_GE(ticks, 2);
}

}  // namespace
