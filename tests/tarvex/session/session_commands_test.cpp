// ENDWINDOWS and LOGOUT: each option on the NT family and the 95 family, as
// an administrator and as a user without the shutdown right; programs of
// the session that close, refuse, or are ended; the run's end (log and
// report written, status 0) and the machine's part afterwards.
#include <gtest/gtest.h>

#include <fstream>

#include "engine_fixture.h"
#include "machine_test_support.h"
#include "session_programs.h"
#include "winsys/account_rights.h"
#include "winsys/session.h"

namespace tarvex::test {
namespace {

using session_test::running;
using session_test::SessionPrograms;
using winsys::ExitKind;
using winsys::SessionState;

constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Two Machine objects can be open on the same directory: machine(), which the tests use to prepare
// and inspect, and plainMachine_, which runs use after runAsPlainUser().
class SessionCommandsTest : public FreshMachineTest {
 protected:
  // Recreating the machine deletes testRoot_ and points runs at the new machine. Call this first,
  // before writing scripts, starting programs or calling runAsPlainUser().
  void useMachine(winsys::OsPreset preset) {
    winsys::InitOptions options;
    options.os = preset;
    options.userName = "tester";
    recreateMachine(options);
  }
  // The test's machine, opened again as a plain user, is the one runs use.
  void runAsPlainUser() {
    // The variable has to be in place before open() is called below, so the guard comes first.
    machine_test::ScopedEnv plain("WINSYS_PLAIN_USER", "1");
    std::string error;
    plainMachine_ = winsys::Machine::open(testRoot_ / "machine", &error);
    ASSERT_TRUE(plainMachine_) << error;
    // A form is bound to the active machine when it is prepared, so this affects only runs started
    // afterwards. machine() still returns the object opened first.
    activeMachine_ = plainMachine_.get();
  }
  // The second machine object goes before the base class destroys the first one and deletes the
  // directory both were opened on. The base class also points activeMachine_ back to the suite's
  // machine.
  void TearDown() override {
    plainMachine_.reset();
    FreshMachineTest::TearDown();
  }
  void addRunOnce(const std::string& name, const std::string& commandLine) {
    winsys::HKEY raw = 0;
    ASSERT_EQ(machine().registry().createKey(winsys::HKEY_CURRENT_USER, kRunOnce, 0, winsys::KEY_ALL_ACCESS, &raw),
              winsys::ERROR_SUCCESS);
    winsys::RegKey key(machine().registry(), raw);
    ASSERT_EQ(machine().registry().setValue(key.get(), name, winsys::REG_SZ, winsys::regString(commandLine)),
              winsys::ERROR_SUCCESS);
  }
  // The script appends, so the marker file gains one line per run: a content of exactly "ran\n"
  // shows that it ran once, and a missing file that it never ran.
  std::filesystem::path markerProgram(const std::string& marker) {
    const auto script = testRoot_ / (marker + ".sh");
    machine_test::writeScript(script, "echo ran >> '" + (testRoot_ / marker).string() + "'\n");
    return script;
  }
  // Compares whole lines, and only those after the log's three header lines, which log() drops.
  bool hasLine(const ScriptRun& run, const std::string& line) {
    for (const auto& entry : run.log())
      if (entry == line) return true;
    return false;
  }

  // Null unless the test called runAsPlainUser(); activeMachine_ then points to this object
  // without owning it.
  std::unique_ptr<winsys::Machine> plainMachine_;
};

// `what` becomes the test's name suffix, so it must be unique in the table and made of characters
// GoogleTest accepts in names.
struct OptionCase {
  const char* what;
  winsys::OsPreset preset;
  const char* option;
  ExitKind kind;  // what the session's end does to the machine
};

class EndWindowsOption : public SessionCommandsTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(EndWindowsOption, EndsTheSessionAndTheRun) {
  const OptionCase& c = GetParam();
  useMachine(c.preset);
  SessionPrograms programs(machine());
  const pid_t program = programs.startObliging();
  const auto log = testRoot_ / "setup.log";
  // The `this->` is needed: the variable being declared is also called run and would hide the
  // method in its own initializer.
  ScriptRun run = this->run("LOG," + log.string() + "\nOUT_FILE," + (testRoot_ / "report.txt").string() +
                            "\nOUT_ADD,before\nENDWINDOWS," + c.option + "\nOUT_ADD,after\n");
  EXPECT_EQ(run.status, kExitOk);
  // GoogleTest evaluates the streamed message only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(run.ui->boxes.empty()) << run.ui->boxes.front();
  EXPECT_FALSE(run.form->ErrorFlag);
  // An ASSERT, since the next check dereferences the value.
  ASSERT_TRUE(run.form->PendingSessionEnd());
  EXPECT_EQ(*run.form->PendingSessionEnd(), c.kind);
  EXPECT_FALSE(running(program));
  // Holds for every kind, restart and shutdown included: the run itself only logs the session off,
  // and the kind stays pending until CompleteSessionEnd() below.
  EXPECT_EQ(winsys::readSession(machine()).state, SessionState::LoggedOff);
  // The run finished as closing its window does: log and report written,
  // the lines after ENDWINDOWS never ran.
  EXPECT_NE(readFile(log).find("ENDWINDOWS," + std::string(c.option) + "\r\n"), std::string::npos);
  EXPECT_EQ(readFile(testRoot_ / "report.txt"), "before\r\n");

  // Added after the log-off and before the machine's part, so the entry can run only if that part
  // logs the user on again. The marker file thus tells a restart from a plain log-off.
  addRunOnce("Finish", markerProgram("finished").string());
  const auto machinePart = run.form->CompleteSessionEnd();
  ASSERT_TRUE(machinePart);
  EXPECT_TRUE(machinePart->allSucceeded());
  EXPECT_FALSE(run.form->CompleteSessionEnd()) << "the machine's part runs once";
  switch (c.kind) {
    case ExitKind::LogOff:
      EXPECT_EQ(winsys::readSession(machine()).state, SessionState::LoggedOff);
      EXPECT_FALSE(std::filesystem::exists(testRoot_ / "finished"));
      break;
    // The restart ends with the user logged on again, and that logon has run the RunOnce entry.
    case ExitKind::Restart:
      EXPECT_EQ(winsys::readSession(machine()).state, SessionState::LoggedOn);
      EXPECT_EQ(readFile(testRoot_ / "finished"), "ran\n");
      break;
    case ExitKind::ShutDown:
    case ExitKind::PowerOff: EXPECT_TRUE(winsys::machineIsOff(machine())); break;
  }
}

// On the NT presets the word selects the kind, whatever its case. On the 95 family every row ends
// in LogOff, whether the word is REBOOT, POWEROFF or the unknown NAP; the failure table below
// shows that NT rejects such a word. The log check in the test also needs the option kept as the
// script spelled it.
INSTANTIATE_TEST_SUITE_P(
    Table, EndWindowsOption,
    testing::Values(OptionCase{"NtForce", winsys::OsPreset::W2k, "FORCE", ExitKind::LogOff},
                    OptionCase{"NtLogoff", winsys::OsPreset::Nt4, "LOGOFF", ExitKind::LogOff},
                    OptionCase{"NtReboot", winsys::OsPreset::W2k, "REBOOT", ExitKind::Restart},
                    OptionCase{"NtRebootLowerCase", winsys::OsPreset::Nt4, "reboot", ExitKind::Restart},
                    OptionCase{"NtShutdown", winsys::OsPreset::W2k, "SHUTDOWN", ExitKind::ShutDown},
                    OptionCase{"NtPoweroff", winsys::OsPreset::Nt4, "PowerOff", ExitKind::PowerOff},
                    OptionCase{"NinetyEightShutdown", winsys::OsPreset::Win98, "SHUTDOWN", ExitKind::LogOff},
                    OptionCase{"NinetyEightReboot", winsys::OsPreset::Win98Se, "REBOOT", ExitKind::LogOff},
                    OptionCase{"NinetyFiveForce", winsys::OsPreset::Win95, "FORCE", ExitKind::LogOff},
                    OptionCase{"NinetyFivePoweroff", winsys::OsPreset::Win95Osr2, "POWEROFF", ExitKind::LogOff},
                    OptionCase{"NinetyEightAnyWord", winsys::OsPreset::Win98, "NAP", ExitKind::LogOff}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.what); });

// `message` is the text after "FATAL ERROR ". `plainWithoutRight` takes the shutdown right from
// Users and runs the script as a plain user; `refusingProgram` puts a program into the session
// that will not close.
struct FatalCase {
  const char* what;
  winsys::OsPreset preset;
  bool plainWithoutRight;
  bool refusingProgram;
  const char* line;
  const char* message;
};

class SessionCommandFailure : public SessionCommandsTest, public testing::WithParamInterface<FatalCase> {};

TEST_P(SessionCommandFailure, IsFatalAndKeepsTheSession) {
  const FatalCase& c = GetParam();
  useMachine(c.preset);
  // Shortens the wait for a program that refuses to close, so that those rows fail quickly.
  session_test::setDesktopTimeout(machine(), "WaitToKillAppTimeout", "500");
  SessionPrograms programs(machine());
  // 0 stands for no program, since no child process has that id; the check at the end of the test
  // relies on it.
  const pid_t refusing = c.refusingProgram ? programs.startRefusing() : 0;
  // The right is revoked through the first machine object, and only then is the machine reopened
  // as the plain user the run will use.
  if (c.plainWithoutRight) {
    ASSERT_EQ(winsys::revokeAccountRight(machine(), winsys::kShutdownPrivilege, "Users"), winsys::ERROR_SUCCESS);
    runAsPlainUser();
  }
  ScriptRun run = this->run(std::string(c.line) + "\nOUT_ADD,not reached\n");
  EXPECT_EQ(run.status, kExitFatal);
  // An ASSERT, since the next line reads the first box.
  ASSERT_EQ(run.ui->boxes.size(), 1u);
  EXPECT_EQ(run.ui->boxes[0], "Tarvex|FATAL ERROR " + std::string(c.message));
  EXPECT_FALSE(run.form->PendingSessionEnd());
  EXPECT_EQ(winsys::readSession(machine()).state, SessionState::LoggedOn);
  // A refused session end must leave the refusing program alive, not just the session logged on.
  if (refusing) {
    EXPECT_TRUE(running(refusing));
  }
}

// Without the right, NT refuses even LOGOFF, not only the options that stop the machine. A
// refusing program defeats LOGOUT on both families, and ENDWINDOWS on Windows 98. A wrong number
// of parameters is fatal for either command, with the command's name in the message.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionCommandFailure,
    testing::Values(
        FatalCase{"NtRebootWithoutRight", winsys::OsPreset::W2k, true, false, "ENDWINDOWS,REBOOT",
                  "AdjustTokenPrivileges() Failed"},
        FatalCase{"NtLogoffWithoutRight", winsys::OsPreset::Nt4, true, false, "ENDWINDOWS,LOGOFF",
                  "AdjustTokenPrivileges() Failed"},
        FatalCase{"NtUnknownOption", winsys::OsPreset::W2k, false, false, "ENDWINDOWS,nap",
                  "ENDWINDOWS: unknown option 'nap' (FORCE, LOGOFF, REBOOT, SHUTDOWN or POWEROFF)"},
        FatalCase{"NtOptionOfAnotherProgram", winsys::OsPreset::Nt4, false, false, "ENDWINDOWS,Restart",
                  "ENDWINDOWS: unknown option 'Restart' (FORCE, LOGOFF, REBOOT, SHUTDOWN or POWEROFF)"},
        FatalCase{"NinetyEightRefused", winsys::OsPreset::Win98, false, true, "ENDWINDOWS,REBOOT",
                  "unable to end Windows"},
        FatalCase{"LogoutRefused", winsys::OsPreset::W2k, false, true, "LOGOUT", "Unable to logout"},
        FatalCase{"LogoutRefusedNinetyFive", winsys::OsPreset::Win95, false, true, "LOGOUT", "Unable to logout"},
        FatalCase{"EndWindowsWithoutOption", winsys::OsPreset::W2k, false, false, "ENDWINDOWS",
                  "Incorrect number of params for ENDWINDOWS"},
        FatalCase{"EndWindowsWithTwo", winsys::OsPreset::W2k, false, false, "ENDWINDOWS,LOGOFF,REBOOT",
                  "Incorrect number of params for ENDWINDOWS"},
        FatalCase{"LogoutWithOne", winsys::OsPreset::W2k, false, false, "LOGOUT,now",
                  "Incorrect number of params for LOGOUT"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.what); });

// The counterpart of the LogoutRefused row: on the same preset, a program that refuses makes
// LOGOUT fatal, while ENDWINDOWS,LOGOFF ends it and the run succeeds.
TEST_F(SessionCommandsTest, AForcedLogOffEndsAProgramThatRefuses) {
  useMachine(winsys::OsPreset::W2k);
  session_test::setDesktopTimeout(machine(), "HungAppTimeout", "500");
  SessionPrograms programs(machine());
  const pid_t refusing = programs.startRefusing();
  ScriptRun run = this->run("ENDWINDOWS,LOGOFF\n");
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_FALSE(running(refusing));
}

TEST_F(SessionCommandsTest, LogoutClosesTheProgramsTheScriptStarted) {
  useMachine(winsys::OsPreset::Nt4);
  // The program would sleep for 60 seconds, so an empty program list after the run means that
  // LOGOUT ended it and did not wait for it to finish.
  ScriptRun run = this->run("START,/bin/sleep,60\nLOGOUT\n");
  EXPECT_EQ(run.status, kExitOk) << (run.ui->boxes.empty() ? "" : run.ui->boxes.front());
  EXPECT_EQ(*run.form->PendingSessionEnd(), ExitKind::LogOff);
  EXPECT_TRUE(winsys::readSession(machine()).programs.empty());
  EXPECT_EQ(winsys::readSession(machine()).state, SessionState::LoggedOff);
}

TEST_F(SessionCommandsTest, AFatalHandlerTakesTheRefusal) {
  useMachine(winsys::OsPreset::W2k);
  ASSERT_EQ(winsys::revokeAccountRight(machine(), winsys::kShutdownPrivilege, "Users"), winsys::ERROR_SUCCESS);
  runAsPlainUser();
  // Had ENDWINDOWS returned normally, GOTO,END would have skipped the handler. The single report
  // line "handled" therefore proves the jump to :ON_FATAL_ERROR, and the status is that of a
  // normal end although the error is still logged.
  ScriptRun run = this->run("ENDWINDOWS,SHUTDOWN\nGOTO,END\n:ON_FATAL_ERROR\nOUT_ADD,handled\n:END\n");
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_TRUE(hasLine(run, "FATAL ERROR AdjustTokenPrivileges() Failed"));
  EXPECT_EQ(run.form->OutLines, StringList{"handled"});
  EXPECT_FALSE(winsys::machineIsOff(machine()));
}

// --- the program ---------------------------------------------------------

TEST_F(SessionCommandsTest, TheProgramRestartsTheMachineAndTheRunOnceEntryFinishesTheSetup) {
  useMachine(winsys::OsPreset::W2k);
  const auto script = testRoot_ / "setup.scr";
  const auto log = testRoot_ / "setup.log";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the program starts.
  std::ofstream(script) << "LOG," << log.string() << "\nRUNONCE,Finish," << markerProgram("finished").string()
                        << "\nENDWINDOWS,REBOOT\n";
  // Runs the real program as a separate process on this test's machine directory. The tests above
  // call CompleteSessionEnd() themselves; here the program has to carry out the restart on its own
  // before it exits, which the marker file and the logged-on state show.
  const machine_test::RunResult result = machine_test::runProgram(
      TARVEX_PROGRAM, {"--machine", (testRoot_ / "machine").string(), "--headless", "--virtual-time", script.string()},
      {{"DISPLAY", std::nullopt}, {"WINSYS_MACHINE", std::nullopt}, {"WINSYS_PLAIN_USER", std::nullopt}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(readFile(log).find("ENDWINDOWS,REBOOT"), std::string::npos);
  EXPECT_EQ(readFile(testRoot_ / "finished"), "ran\n");
  EXPECT_EQ(winsys::readSession(machine()).state, SessionState::LoggedOn);

  // After a log-off nobody is there to run a script.
  std::ofstream(script) << "LOGOUT\n";
  // This first run succeeds and leaves the machine logged off, which is the state the second run
  // of the same script needs in order to be refused.
  EXPECT_EQ(machine_test::runProgram(TARVEX_PROGRAM, {"--machine", (testRoot_ / "machine").string(), "--headless",
                                                      script.string()},
                                     {{"DISPLAY", std::nullopt}, {"WINSYS_MACHINE", std::nullopt}})
                .exitCode,
            0);
  const machine_test::RunResult refused = machine_test::runProgram(
      TARVEX_PROGRAM, {"--machine", (testRoot_ / "machine").string(), "--headless", script.string()},
      {{"DISPLAY", std::nullopt}, {"WINSYS_MACHINE", std::nullopt}});
  // Exit code 2 with an explanation on the error output: the script is not run, and the message
  // names the command that logs a user on.
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("nobody is logged on to the machine"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("winsys session logon"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace tarvex::test
