// A log-off asks a windowed program of the session through its window: the
// program that closes its window ends, the one that does not keeps the
// session; a forced log-off ends it. Against a private Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "machine_test_support.h"
#include "session_programs.h"
#include "winsys/desktop.h"
#include "winsys/event_loop.h"
#include "winsys/session.h"
#include "x_display.h"

namespace {

using machine_test::createMachine;
using machine_test::TempDir;
using session_test::running;

// Logs off sessions whose program has a window, on a display of the test's own. SetUp prepares the
// machine, the desktop and short closing times; startClient then waits for the client's window, so
// that a following logOff has a window to ask. The log-off tests compare the report with the state
// of the process itself and with the session's record read back. The fixture owns the desktop and
// the loop and only lends them to each log-off.
class SessionDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = createMachine(dir_.path() / "m", winsys::OsPreset::W2k);
    ASSERT_TRUE(machine_);
    programs_ = std::make_unique<session_test::SessionPrograms>(*machine_);
    desktop_ = winsys::Desktop::open(machine_->codePage());
    ASSERT_TRUE(desktop_->hasDisplay());
    session_test::setDesktopTimeout(*machine_, "WaitToKillAppTimeout", "1000");
    session_test::setDesktopTimeout(*machine_, "HungAppTimeout", "500");
  }
  // Starts the client and waits (bounded) until its window says its process.
  pid_t startClient(std::vector<std::string> arguments) {
    const pid_t pid = programs_->start(SESSION_XCLIENT_PATH, std::move(arguments));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Bounded in real time: the client is a separate process that opens its window at its own
    // pace, which the loop's virtual clock cannot measure.
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& window : desktop_->windows())
        if (desktop_->processOf(window.handle) == static_cast<std::uint64_t>(pid)) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the client's window did not come";
    return pid;
  }
  winsys::EndSessionReport logOff(bool forced) {
    winsys::EndSessionOptions options;
    options.loop = loop_.get();
    options.desktop = desktop_.get();
    return winsys::exitWindows(*machine_, {winsys::ExitKind::LogOff, forced}, nullptr, options);
  }

  // Destruction runs upward from the last member: the programs are killed while the machine they
  // refer to still exists, and the display outlives the desktop opened on it.
  halvane::test::XDisplay display_;
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::unique_ptr<session_test::SessionPrograms> programs_;
  std::unique_ptr<winsys::Desktop> desktop_;
  std::unique_ptr<winsys::EventLoop> loop_ = winsys::makeVirtualTimeLoop();
};

TEST_F(SessionDesktop, AWindowThatClosesEndsItsProgram) {
  const pid_t pid = startClient({"Editor"});
  const auto report = logOff(false);
  EXPECT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_FALSE(running(pid)) << "the client ignores SIGTERM: only its window could end it";
  EXPECT_EQ(winsys::readSession(*machine_).state, winsys::SessionState::LoggedOff);
}

TEST_F(SessionDesktop, AWindowThatStaysKeepsTheSession) {
  const pid_t pid = startClient({"--refuse", "Unsaved work"});
  const auto report = logOff(false);
  EXPECT_EQ(report.status, winsys::ERROR_CANCELLED);
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].pid, pid);
  EXPECT_TRUE(running(pid));
  EXPECT_EQ(winsys::readSession(*machine_).state, winsys::SessionState::LoggedOn);

  // The same client gets the second request, so the forced flag alone accounts for the different
  // outcome.
  const auto forced = logOff(true);
  EXPECT_EQ(forced.status, winsys::ERROR_SUCCESS);
  EXPECT_FALSE(running(pid));
}

TEST_F(SessionDesktop, WindowsSayTheirProcess) {
  const pid_t pid = startClient({"Said"});
  bool found = false;
  // startClient matched some window to the pid; the caption shows it is the one asked for.
  for (const auto& window : desktop_->windows())
    if (window.caption == "Said") {
      found = true;
      EXPECT_EQ(desktop_->processOf(window.handle), static_cast<std::uint64_t>(pid));
    }
  EXPECT_TRUE(found);
}

}  // namespace
