// Failed logins slow down per address, on a virtual clock.
#include <gtest/gtest.h>

#include "login_throttle.h"

namespace broltctl {
namespace {

using std::chrono::milliseconds;
using Clock = LoginThrottle::Clock;

TEST(LoginThrottle, EachFurtherFailureWaitsTwiceAsLongUpToTheLimit) {
  LoginThrottle throttle(LoginThrottleSettings{milliseconds(100), milliseconds(700), milliseconds(60000)});
  const Clock::time_point start{};
  const std::vector<long> expected = {0, 100, 200, 400, 700, 700};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(throttle.failed("10.0.0.2", start + milliseconds(i)).count(), expected[i]) << "failure " << i + 1;
  EXPECT_EQ(throttle.failures("10.0.0.2", start + milliseconds(10)), expected.size());
}

TEST(LoginThrottle, AddressesAreCountedApart) {
  LoginThrottle throttle(LoginThrottleSettings{milliseconds(100), milliseconds(1000), milliseconds(60000)});
  const Clock::time_point start{};
  throttle.failed("10.0.0.2", start);
  EXPECT_EQ(throttle.failed("10.0.0.2", start).count(), 100);
  EXPECT_EQ(throttle.failed("10.0.0.3", start).count(), 0) << "another address starts afresh";
}

TEST(LoginThrottle, ASuccessOrAQuietTimeForgetsTheFailures) {
  LoginThrottle throttle(LoginThrottleSettings{milliseconds(100), milliseconds(1000), milliseconds(5000)});
  const Clock::time_point start{};
  throttle.failed("a", start);
  throttle.failed("a", start);
  throttle.succeeded("a");
  EXPECT_EQ(throttle.failures("a", start), 0u);
  EXPECT_EQ(throttle.failed("a", start).count(), 0);

  throttle.failed("b", start);
  EXPECT_EQ(throttle.failed("b", start + milliseconds(4999)).count(), 100) << "still within the quiet time";
  EXPECT_EQ(throttle.failed("b", start + milliseconds(4999 + 5000)).count(), 0) << "forgotten after it";
}

TEST(LoginThrottle, TheTableStaysBounded) {
  LoginThrottleSettings settings{milliseconds(100), milliseconds(1000), milliseconds(60000)};
  settings.maxAddresses = 3;
  LoginThrottle throttle(settings);
  const Clock::time_point start{};
  for (int i = 0; i < 10; ++i) throttle.failed("host" + std::to_string(i), start + milliseconds(i));
  EXPECT_EQ(throttle.failures("host0", start + milliseconds(20)), 0u) << "the oldest went first";
  EXPECT_EQ(throttle.failures("host9", start + milliseconds(20)), 1u);
}

}  // namespace
}  // namespace broltctl
