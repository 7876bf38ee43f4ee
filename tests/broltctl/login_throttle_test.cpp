// Password guessing is slowed by source address and by account, however
// the guesses are spread over connections; on a virtual clock.
#include <gtest/gtest.h>

#include <functional>

#include "login_throttle.h"

namespace broltctl {
namespace {

using std::chrono::milliseconds;
using Clock = LoginThrottle::Clock;

const Clock::time_point kStart{};

long at(Clock::time_point turn) { return std::chrono::duration_cast<milliseconds>(turn - kStart).count(); }

LoginThrottle throttleOf(long base, long limit, long forget = 60000) {
  return LoginThrottle(LoginThrottleSettings{milliseconds(base), milliseconds(limit), milliseconds(forget)});
}

// A guesser who reconnects the moment each guess is refused: every guess
// has its turn later than the last, twice as far apart up to the limit.
TEST(LoginThrottle, AGuesserWhoReconnectsWaitsLongerEachTime) {
  LoginThrottle throttle = throttleOf(100, 700);
  const std::vector<long> turns = {0, 100, 300, 700, 1400, 2100, 2800};
  Clock::time_point now = kStart;
  for (std::size_t i = 0; i < turns.size(); ++i) {
    now = throttle.reserve("10.0.0.2", "admin", now);
    EXPECT_EQ(at(now), turns[i]) << "guess " << i + 1;
  }
  EXPECT_EQ(throttle.addressFailures("10.0.0.2", now), turns.size());
  EXPECT_EQ(throttle.accountFailures("admin", now), turns.size());
}

// The same seven guesses made in every other way a guesser could spread
// them: each gets the same turn as above, never earlier.
TEST(LoginThrottle, GuessesSpreadOverConnectionsAddressesOrAccountsAreSpacedAlike) {
  struct Case {
    const char* name;
    std::function<std::pair<std::string, std::string>(int)> who;  // address, account of guess i
  };
  const std::vector<Case> cases = {
      {"all at once from one address at one account", [](int) { return std::pair{"10.0.0.2", "admin"}; }},
      {"one account from a new address each time",
       [](int i) { return std::pair{"10.0.1." + std::to_string(i), std::string("admin")}; }},
      {"one address at a new account each time",
       [](int i) { return std::pair{std::string("10.0.0.2"), "user" + std::to_string(i)}; }},
  };
  const std::vector<long> turns = {0, 100, 300, 700, 1400, 2100, 2800};
  for (const Case& c : cases) {
    LoginThrottle throttle = throttleOf(100, 700);
    for (int i = 0; i < static_cast<int>(turns.size()); ++i) {
      const auto [address, account] = c.who(i);
      // Every guess arrives at the start: they are given turns one after the other.
      EXPECT_EQ(at(throttle.reserve(address, account, kStart)), turns[static_cast<std::size_t>(i)])
          << c.name << ", guess " << i + 1;
    }
  }
}

TEST(LoginThrottle, UnrelatedCallersAreNotHeldBack) {
  LoginThrottle throttle = throttleOf(100, 1000);
  throttle.reserve("10.0.0.2", "admin", kStart);
  throttle.reserve("10.0.0.2", "admin", kStart);
  EXPECT_EQ(at(throttle.reserve("10.0.0.3", "bob", kStart + milliseconds(5))), 5) << "another address and account";
}

TEST(LoginThrottle, ASuccessClearsTheAccountButNotTheAddresssEarlierFailures) {
  LoginThrottle throttle = throttleOf(100, 10000);
  // Two failed guesses at admin from one address.
  throttle.reserve("10.0.0.2", "admin", kStart);
  throttle.reserve("10.0.0.2", "admin", kStart);  // turn 100
  // Then the caller logs in as its own account: its attempt waits like any
  // other, and its success takes back only its own count.
  const auto own = throttle.reserve("10.0.0.2", "bob", kStart + milliseconds(100));
  EXPECT_EQ(at(own), 300);
  throttle.succeeded("10.0.0.2", "bob");
  EXPECT_EQ(throttle.addressFailures("10.0.0.2", own), 2u) << "the guesses still count at the address";
  EXPECT_EQ(throttle.accountFailures("bob", own), 0u);
  EXPECT_EQ(throttle.accountFailures("admin", own), 2u);
  // The next guess waits as after two failures, from the last attempt.
  EXPECT_EQ(at(throttle.reserve("10.0.0.2", "admin", own)), 300 + 200);

  // The right password for admin clears admin's count.
  throttle.succeeded("10.0.0.2", "admin");
  EXPECT_EQ(throttle.accountFailures("admin", own), 0u);
}

TEST(LoginThrottle, AQuietTimeForgetsButNeverBeforeTheNextTurn) {
  LoginThrottle throttle = throttleOf(1000, 100000, 500);
  // Turns at 0, 1000, 3000, 7000 and 15000; the next would be at 31000.
  for (int i = 0; i < 5; ++i) throttle.reserve("a", "x", kStart);
  EXPECT_EQ(throttle.addressFailures("a", kStart + milliseconds(30999)), 5u)
      << "quiet for long, but its next turn has not come";
  EXPECT_EQ(throttle.accountFailures("x", kStart + milliseconds(30999)), 5u);
  EXPECT_EQ(throttle.addressFailures("a", kStart + milliseconds(31000)), 0u) << "forgotten at its turn";
  EXPECT_EQ(throttle.accountFailures("x", kStart + milliseconds(31000)), 0u);
}

TEST(LoginThrottle, TheTablesStayBounded) {
  LoginThrottleSettings settings{milliseconds(100), milliseconds(1000), milliseconds(3600000)};
  settings.maxEntries = 3;
  LoginThrottle throttle(settings);
  for (int i = 0; i < 10; ++i)
    throttle.reserve("host" + std::to_string(i), "user" + std::to_string(i), kStart + milliseconds(i * 10));
  const auto later = kStart + milliseconds(100000);
  EXPECT_EQ(throttle.addressFailures("host0", later), 0u) << "the oldest went first";
  EXPECT_EQ(throttle.accountFailures("user0", later), 0u);
  EXPECT_EQ(throttle.addressFailures("host9", later), 1u);
  EXPECT_EQ(throttle.accountFailures("user9", later), 1u);
}

}  // namespace
}  // namespace broltctl
