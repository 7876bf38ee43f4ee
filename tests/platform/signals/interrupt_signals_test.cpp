// The closing signals, sent for real to this test process: they reach the
// program through the watcher, never with their default action.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <string>

#include "winsys/interrupt_signals.h"

namespace {

bool readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) != 0;
}

bool blockedInThisThread(int signalNumber) {
  sigset_t mask;
  sigemptyset(&mask);
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signalNumber) == 1;
}

std::unique_ptr<winsys::InterruptSignals> install() {
  std::string error;
  auto signals = winsys::InterruptSignals::install(&error);
  EXPECT_TRUE(signals) << error;
  return signals;
}

class InterruptSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptSignalsTest, FirstSignalReachesTheCallbackOnce) {
  const int sent = GetParam();
  auto signals = install();
  ASSERT_TRUE(signals);
  std::promise<int> told;
  int calls = 0;
  signals->onFirstSignal([&](int signalNumber) {
    if (++calls == 1) told.set_value(signalNumber);
  });
  EXPECT_EQ(signals->firstSignal(), 0);
  EXPECT_FALSE(readable(signals->closingFd()));

  ASSERT_EQ(::kill(::getpid(), sent), 0);
  EXPECT_EQ(told.get_future().get(), sent);
  EXPECT_EQ(signals->firstSignal(), sent);
  EXPECT_TRUE(readable(signals->closingFd()));

  // A second signal while the program finishes is taken and dropped: the
  // process lives on and the first signal stays the one reported.
  ASSERT_EQ(::kill(::getpid(), sent == SIGINT ? SIGTERM : SIGINT), 0);
  signals->onFirstSignal(nullptr);  // waits for a callback that may be running
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(signals->firstSignal(), sent);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptSignalsTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return winsys::signalName(info.param).substr(3); });

TEST(InterruptSignals, CallbackSetAfterTheSignalRunsAtOnce) {
  auto signals = install();
  ASSERT_TRUE(signals);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  // Wait for the watcher through the closing descriptor, not a clock.
  pollfd pfd{signals->closingFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 30000), 1);
  int told = 0;
  signals->onFirstSignal([&](int signalNumber) { told = signalNumber; });
  EXPECT_EQ(told, SIGTERM);
}

TEST(InterruptSignals, TheMaskIsGivenBack) {
  ASSERT_FALSE(blockedInThisThread(SIGINT));
  {
    auto signals = install();
    ASSERT_TRUE(signals);
    EXPECT_TRUE(blockedInThisThread(SIGINT));
    EXPECT_TRUE(blockedInThisThread(SIGTERM));
    EXPECT_TRUE(blockedInThisThread(SIGHUP));
  }
  EXPECT_FALSE(blockedInThisThread(SIGINT));
  EXPECT_FALSE(blockedInThisThread(SIGTERM));
  EXPECT_FALSE(blockedInThisThread(SIGHUP));
}

TEST(InterruptSignals, Names) {
  EXPECT_EQ(winsys::signalName(SIGINT), "SIGINT");
  EXPECT_EQ(winsys::signalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(winsys::signalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(winsys::signalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
