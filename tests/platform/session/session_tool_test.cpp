// The winsys tool's session, start and restart commands.
#include <gtest/gtest.h>

#include "machine_test_support.h"
#include "session_programs.h"
#include "winsys/account_rights.h"
#include "winsys/session.h"

namespace {

using machine_test::createMachine;
using machine_test::readFile;
using machine_test::RunResult;
using machine_test::runProgram;
using machine_test::TempDir;
using machine_test::writeScript;

// Each test runs the tool as a separate process on a fresh machine directory and then checks two
// things: the exit code and text it printed, and the machine state as seen through the in-process
// machine_ object or through files on disk. Both sides work on the same directory, so what a test
// sets up in the registry is there for the next tool run, and what the tool changes can be read
// back here.
class SessionTool : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = createMachine(dir_.path() / "m", winsys::OsPreset::W2k);
    // The tests dereference machine_ without a check, so a failed creation has to be fatal here; a
    // fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(machine_);
  }
  // Takes args by value because it appends the machine path, so callers can pass a list and still
  // use it afterwards, as BadArgumentsChangeNothing does. WINSYS_MACHINE and DISPLAY get no value,
  // so the settings of the shell that runs the tests do not steer the tool.
  RunResult tool(std::vector<std::string> args, bool plainUser = false) {
    args.push_back("--machine");
    args.push_back((dir_.path() / "m").string());
    return runProgram(WINSYS_TOOL_PATH, args,
                      {{"WINSYS_MACHINE", std::nullopt},
                       {"DISPLAY", std::nullopt},
                       {"WINSYS_PLAIN_USER", plainUser ? std::optional<std::string>("1") : std::nullopt}});
  }
  // The script appends to the marker file rather than overwriting it, so a test that reads back
  // exactly "ran\n" proves one run; two runs would leave "ran\nran\n".
  void addRunOnce(const std::string& marker) {
    const auto script = dir_.path() / (marker + ".sh");
    writeScript(script, "echo ran >> '" + (dir_.path() / marker).string() + "'\n");
    winsys::HKEY raw = 0;
    machine_->registry().createKey(winsys::HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                   0, winsys::KEY_ALL_ACCESS, &raw);
    winsys::RegKey key(machine_->registry(), raw);
    machine_->registry().setValue(key.get(), marker, winsys::REG_SZ, winsys::regString(script.string()));
  }

  // Declared before machine_ and so destroyed after it: the directory outlives the machine object
  // that was created in it.
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
};

TEST_F(SessionTool, ShowsTheSessionAndItsPrograms) {
  session_test::SessionPrograms programs(*machine_);
  const pid_t pid = programs.startObliging();
  const RunResult shown = tool({"session"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // rfind with position 0 can only match at the start, so a result of 0 means the output begins
  // with this text.
  EXPECT_EQ(shown.out.rfind("Session:   logged on (tester)\nPrograms:  1\n", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find(std::to_string(pid) + " "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("/bin/sleep"), std::string::npos) << shown.out;
}

TEST_F(SessionTool, ShutDownThenStart) {
  // Queued before the shutdown so that the test can tell which command runs it: not shutdown, not
  // the refused restart, only start.
  addRunOnce("finished");
  const RunResult down = tool({"session", "shutdown"});
  ASSERT_EQ(down.exitCode, 0) << down.err;
  EXPECT_EQ(down.out, "Shut down: the machine is off until winsys start.\n");
  EXPECT_EQ(tool({"session"}).out.rfind("Session:   off", 0), 0u);
  const RunResult info = tool({"info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("Session:        off, 0 programs"), std::string::npos) << info.out;
  const RunResult restart = tool({"restart"});
  EXPECT_EQ(restart.exitCode, 1);
  EXPECT_NE(restart.err.find("the machine is off; start it with: winsys start"), std::string::npos) << restart.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "finished"));

  const RunResult start = tool({"start"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_NE(start.out.find("Started: volatile keys dropped, 1 RunOnce entry processed."), std::string::npos)
      << start.out;
  EXPECT_EQ(readFile(dir_.path() / "finished"), "ran\n");
  // A second start is harmless: it reports the state and does not process RunOnce again.
  EXPECT_EQ(tool({"start"}).out, "The machine is on.\n");
}

TEST_F(SessionTool, LogOffAndLogOn) {
  const RunResult off = tool({"session", "logoff"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(off.out, "Logged off.\n");
  EXPECT_EQ(tool({"session"}).out.rfind("Session:   logged off (tester)", 0), 0u);
  const RunResult again = tool({"session", "logoff"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("nobody is logged on"), std::string::npos) << again.err;

  // Added while nobody is logged on, so the logon below is what has to run it.
  addRunOnce("finished");
  const RunResult on = tool({"session", "logon"});
  ASSERT_EQ(on.exitCode, 0) << on.err;
  EXPECT_NE(on.out.find("Logged on: 1 RunOnce entry processed."), std::string::npos) << on.out;
  EXPECT_EQ(readFile(dir_.path() / "finished"), "ran\n");
  EXPECT_EQ(tool({"session", "logon"}).out, "tester is logged on already.\n");
}

TEST_F(SessionTool, ARefusingProgramKeepsTheSessionUntilForced) {
  // Low timeouts keep the wait for a program that never closes short. They must be in place before
  // the tool runs.
  session_test::setDesktopTimeout(*machine_, "WaitToKillAppTimeout", "300");
  session_test::setDesktopTimeout(*machine_, "HungAppTimeout", "300");
  session_test::SessionPrograms programs(*machine_);
  const pid_t refusing = programs.startRefusing();
  const RunResult refused = tool({"session", "logoff"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("program " + std::to_string(refusing) + " (/bin/sh) did not close"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("refused: 1 program(s) of the session did not close (--force ends them)"),
            std::string::npos)
      << refused.err;
  // A refused log-off must leave both the program and the session as they were.
  EXPECT_TRUE(session_test::running(refusing));
  EXPECT_EQ(winsys::readSession(*machine_).state, winsys::SessionState::LoggedOn);

  const RunResult forced = tool({"session", "logoff", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_FALSE(session_test::running(refusing));
}

TEST_F(SessionTool, RestartNeedsTheShutdownRight) {
  // The right is taken from Users only, so the plain-user run is refused while the second restart,
  // without that setting, still succeeds.
  ASSERT_EQ(winsys::revokeAccountRight(*machine_, winsys::kShutdownPrivilege, "Users"), winsys::ERROR_SUCCESS);
  const RunResult plain = tool({"restart"}, true);
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_NE(plain.err.find("does not hold SeShutdownPrivilege"), std::string::npos) << plain.err;
  EXPECT_EQ(winsys::readSession(*machine_).state, winsys::SessionState::LoggedOn);
  const RunResult admin = tool({"restart"});
  EXPECT_EQ(admin.exitCode, 0) << admin.err;
  EXPECT_NE(admin.out.find("Restarted:"), std::string::npos);
}

TEST_F(SessionTool, BadArgumentsChangeNothing) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"session", "nap"}, {"session", "show", "--force"}, {"session", "logoff", "now"}, {"start", "now"}}) {
    const RunResult result = tool(args);
    // Exit code 2 marks a usage error, as against 1 for a well-formed command that is refused.
    EXPECT_EQ(result.exitCode, 2) << args[1];
    EXPECT_NE(result.err.find("Run 'winsys --help' for usage."), std::string::npos) << result.err;
  }
  EXPECT_EQ(winsys::readSession(*machine_).state, winsys::SessionState::LoggedOn);
}

}  // namespace
