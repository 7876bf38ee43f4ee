// Held logins wait for their turn on the event loop's timers, with no
// thread of their own; on the virtual clock.
#include <dirent.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "login_gate.h"
#include "winsys/event_loop.h"

namespace broltctl {
namespace {

using std::chrono::milliseconds;

std::size_t threadsOfThisProcess() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

class LoginGateTest : public ::testing::Test {
 protected:
  std::unique_ptr<winsys::EventLoop> loop_ = winsys::makeVirtualTimeLoop();
  LoginThrottle throttle_{LoginThrottleSettings{milliseconds(1000), milliseconds(30000), milliseconds(900000)}};
  LoginGate gate_{*loop_, throttle_};
};

// The audit's guesser: it drops the connection as soon as a guess is refused
// and connects again at once. Forty guesses take the sum of the growing
// waits, not the 6.4 s they took when only the refusal was held back.
TEST_F(LoginGateTest, FortyGuessesOfAReconnectingGuesserTakeTheSumOfTheWaits) {
  std::vector<long> checkedAt;
  std::function<void()> guess = [&] {
    checkedAt.push_back(loop_->now().count());
    if (checkedAt.size() == 40) return;
    // Refused at once; the next connection names the account again.
    if (gate_.enter("10.0.0.9", "admin", guess).count() == 0) guess();
  };
  loop_->post([&] {
    if (gate_.enter("10.0.0.9", "admin", guess).count() == 0) guess();
  });
  loop_->run();
  ASSERT_EQ(checkedAt.size(), 40u);
  // Waits of 1, 2, 4, 8, 16 s, then 30 s each.
  long expected = 0;
  for (std::size_t i = 1; i < checkedAt.size(); ++i) {
    expected += std::min(1000L << std::min<std::size_t>(i - 1, 20), 30000L);
    EXPECT_EQ(checkedAt[i], expected) << "guess " << i + 1;
  }
  EXPECT_GE(checkedAt.back(), 1000L * 60 * 17) << "forty guesses take over 17 minutes";
}

TEST_F(LoginGateTest, HeldLoginsTakeNoThreadAndGoInTurn) {
  const std::size_t threadsBefore = threadsOfThisProcess();
  std::vector<std::pair<int, long>> resumed;
  // Twenty connections from one address at once, as many as its cap would let
  // in over time; the first goes at once, the others are held.
  int goneAtOnce = 0;
  for (int i = 0; i < 20; ++i) {
    const auto wait = gate_.enter("10.0.0.7", "admin", [&, i] { resumed.emplace_back(i, loop_->now().count()); });
    if (wait.count() == 0) ++goneAtOnce;
  }
  EXPECT_EQ(goneAtOnce, 1);
  EXPECT_EQ(gate_.held(), 19u);
  EXPECT_EQ(threadsOfThisProcess(), threadsBefore) << "held logins wait on the loop's timers, not on threads";
  // Meanwhile a caller from elsewhere, at another account, is not held.
  EXPECT_EQ(gate_.enter("10.0.0.8", "bob", [] { FAIL() << "not held, so not resumed"; }).count(), 0);

  loop_->run();
  EXPECT_EQ(gate_.held(), 0u);
  ASSERT_EQ(resumed.size(), 19u);
  long previous = 0;
  for (std::size_t k = 0; k < resumed.size(); ++k) {
    EXPECT_EQ(resumed[k].first, static_cast<int>(k) + 1) << "in the order they came";
    EXPECT_GT(resumed[k].second, previous) << "each later than the one before";
    previous = resumed[k].second;
  }
  EXPECT_EQ(resumed.front().second, 1000);
  EXPECT_EQ(resumed[1].second, 3000);
}

}  // namespace
}  // namespace broltctl
