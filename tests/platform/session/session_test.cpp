// The session of the machine's user: its record, log-off asked and forced,
// restart, shut down and start, log-on.
#include <gtest/gtest.h>

#include <fstream>

#include "machine_test_support.h"
#include "session_programs.h"
#include "winsys/account_rights.h"
#include "winsys/desktop.h"
#include "winsys/event_loop.h"
#include "winsys/services.h"
#include "winsys/session.h"

namespace {

using machine_test::createMachine;
using machine_test::readFile;
using machine_test::TempDir;
using machine_test::writeScript;
using session_test::running;
using session_test::SessionPrograms;
using session_test::setDesktopTimeout;
using winsys::ExitKind;
using winsys::SessionState;

// Takes a machine through the states of its session, logged on, logged off and off, and checks
// what moves it from one to the next. request() sends an exit through exitWindows, which ends the
// programs and, when it succeeds, leaves the session logged off. completeExit, logOn and
// startMachine can then carry it further and run the waiting RunOnce entries. The tests judge by
// the report and by the record read again from the machine. No display is used, and waits are
// measured on a virtual clock.
constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

bool inSession(const winsys::Machine& machine, pid_t pid) {
  for (const auto& program : winsys::readSession(machine).programs)
    if (program.pid == pid) return true;
  return false;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { makeMachine(winsys::OsPreset::W2k); }
  // Kept apart from SetUp so that a derived fixture can choose its preset. The programs come after
  // the machine because SessionPrograms holds a reference to it.
  void makeMachine(winsys::OsPreset preset) {
    machine_ = createMachine(dir_.path() / "m", preset);
    ASSERT_TRUE(machine_);
    programs_ = std::make_unique<SessionPrograms>(*machine_);
  }
  // This process's token with the shutdown privilege enabled.
  std::unique_ptr<winsys::AccessToken> shutdownToken() {
    // Opening the token is not enough: it holds the shutdown privilege disabled, as
    // AHeldButDisabledPrivilegeIsNotEnough shows, so the privilege is looked up by name and then
    // enabled by its value.
    std::unique_ptr<winsys::AccessToken> token;
    EXPECT_EQ(winsys::AccessToken::openProcessToken(*machine_, &token), winsys::ERROR_SUCCESS);
    std::uint32_t value = 0;
    winsys::lookupPrivilegeValue(*machine_, winsys::kShutdownPrivilege, &value);
    EXPECT_EQ(token->adjustPrivilege(value, true), winsys::ERROR_SUCCESS);
    return token;
  }
  // Without a token the request shows no privilege, which a log-off accepts and a restart on the
  // NT family does not.
  winsys::EndSessionReport request(ExitKind kind, bool forced, const winsys::AccessToken* token = nullptr) {
    winsys::EndSessionOptions options;
    options.loop = loop_.get();
    options.desktop = desktop_.get();
    return winsys::exitWindows(*machine_, {kind, forced}, token, options);
  }
  void addRunOnce(const std::string& name, const std::string& commandLine) {
    winsys::HKEY raw = 0;
    ASSERT_EQ(machine_->registry().createKey(winsys::HKEY_CURRENT_USER, kRunOnce, 0, winsys::KEY_ALL_ACCESS, &raw),
              winsys::ERROR_SUCCESS);
    winsys::RegKey key(machine_->registry(), raw);
    ASSERT_EQ(machine_->registry().setValue(key.get(), name, winsys::REG_SZ, winsys::regString(commandLine)),
              winsys::ERROR_SUCCESS);
  }
  // A RunOnce program that writes `marker` when it runs.
  std::filesystem::path markerProgram(const std::string& marker) {
    // The script appends, so the marker file counts its runs: one leaves a single "ran" line, two
    // leave two.
    const auto script = dir_.path() / (marker + ".sh");
    writeScript(script, "echo ran >> '" + (dir_.path() / marker).string() + "'\n");
    return script;
  }

  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::unique_ptr<SessionPrograms> programs_;
  // Each test has its own loop, so now() can be compared directly with a timeout set in the
  // registry.
  std::unique_ptr<winsys::EventLoop> loop_ = winsys::makeVirtualTimeLoop();
  std::unique_ptr<winsys::Desktop> desktop_ = winsys::Desktop::absent();
};

TEST_F(SessionTest, AFreshMachineIsOnAndLoggedOnWithoutPrograms) {
  const winsys::SessionInfo session = winsys::readSession(*machine_);
  EXPECT_EQ(session.state, SessionState::LoggedOn);
  EXPECT_TRUE(session.programs.empty());
  EXPECT_FALSE(winsys::machineIsOff(*machine_));
}

TEST_F(SessionTest, StartedProgramsBelongToTheSessionUntilTheyEnd) {
  const pid_t pid = programs_->startObliging();
  ASSERT_NE(pid, 0);
  EXPECT_TRUE(inSession(*machine_, pid));
  // Every program of the machine sees the same session.
  std::string error;
  // A second Machine opened on the same directory is a separate object: what it sees must come
  // from the machine's stored state.
  auto again = winsys::Machine::open(dir_.path() / "m", &error);
  ASSERT_TRUE(again) << error;
  const winsys::SessionInfo seen = winsys::readSession(*again);
  ASSERT_EQ(seen.programs.size(), 1u);
  EXPECT_EQ(seen.programs[0].pid, pid);
  EXPECT_EQ(seen.programs[0].program, std::filesystem::path("/bin/sleep"));
  ::kill(pid, SIGKILL);
  // kill may return before the process has ended, and running() also reaps the zombie, so this
  // loops until the process is really gone.
  while (running(pid)) {
  }
  EXPECT_FALSE(inSession(*machine_, pid));
}

TEST_F(SessionTest, ADamagedRecordReadsAsTheMachinesNormalState) {
  std::filesystem::create_directories(machine_->stateDir() / "session");
  // The state is no known word and the Program line has no pid or start time. The temporary stream
  // closes at the end of the statement, so the text is in the file before the read below.
  std::ofstream(machine_->stateDir() / "session" / "session") << "State=sleeping\nProgram=x\n";
  EXPECT_EQ(winsys::readSession(*machine_).state, SessionState::LoggedOn);
}

TEST_F(SessionTest, AskedLogOffClosesProgramsThatOblige) {
  setDesktopTimeout(*machine_, "WaitToKillAppTimeout", "2000");
  const pid_t first = programs_->startObliging();
  const pid_t second = programs_->startObliging();
  const auto report = request(ExitKind::LogOff, false);
  EXPECT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_EQ(report.ended.size(), 2u);
  EXPECT_FALSE(running(first));
  EXPECT_FALSE(running(second));
  EXPECT_EQ(winsys::readSession(*machine_).state, SessionState::LoggedOff);
  EXPECT_LT(loop_->now(), std::chrono::milliseconds(2000)) << "no need to wait out the bound";
}

TEST_F(SessionTest, AProgramThatRefusesKeepsTheSession) {
  setDesktopTimeout(*machine_, "WaitToKillAppTimeout", "1000");
  const pid_t obliging = programs_->startObliging();
  const pid_t refusing = programs_->startRefusing();
  const auto report = request(ExitKind::LogOff, false);
  EXPECT_EQ(report.status, winsys::ERROR_CANCELLED);
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].pid, refusing);
  EXPECT_TRUE(running(refusing));
  EXPECT_FALSE(running(obliging));
  // The bound is the user's setting, on the loop's clock.
  EXPECT_GE(loop_->now(), std::chrono::milliseconds(1000));
  // A refused log-off undoes nothing: the obliging program is already gone, and the session goes
  // on with the refusing one alone.
  const winsys::SessionInfo session = winsys::readSession(*machine_);
  EXPECT_EQ(session.state, SessionState::LoggedOn);
  ASSERT_EQ(session.programs.size(), 1u);
  EXPECT_EQ(session.programs[0].pid, refusing);
}

// The program ignores SIGTERM, so its end shows that a forced request does not stop at asking.
TEST_F(SessionTest, AForcedLogOffEndsEvenAProgramThatRefuses) {
  setDesktopTimeout(*machine_, "HungAppTimeout", "500");
  const pid_t refusing = programs_->startRefusing();
  const auto report = request(ExitKind::LogOff, true);
  EXPECT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_FALSE(running(refusing));
  EXPECT_EQ(winsys::readSession(*machine_).state, SessionState::LoggedOff);
}

TEST_F(SessionTest, TheRequesterIsSpared) {
  const pid_t requester = programs_->startObliging();
  const pid_t other = programs_->startObliging();
  // Built by hand because request() has no way to name a requester. Both programs are started
  // alike and would end on SIGTERM, so only this field explains why one survives.
  winsys::EndSessionOptions options;
  options.loop = loop_.get();
  options.desktop = desktop_.get();
  options.requester = requester;
  const auto report = winsys::exitWindows(*machine_, {ExitKind::LogOff, true}, nullptr, options);
  EXPECT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_TRUE(running(requester));
  EXPECT_FALSE(running(other));
}

// One row of the table: a machine, a request and its expected status. `what` becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct PrivilegeCase {
  const char* what;
  winsys::OsPreset preset;
  ExitKind kind;
  bool withToken;
  winsys::Win32Error expected;
};

class ExitPrivilege : public SessionTest, public testing::WithParamInterface<PrivilegeCase> {
 protected:
  void SetUp() override { makeMachine(GetParam().preset); }
};

TEST_P(ExitPrivilege, IsAskedOfTheNtFamilyForEverythingButALogOff) {
  const PrivilegeCase& c = GetParam();
  const auto token = c.withToken ? shutdownToken() : nullptr;
  const auto report = request(c.kind, true, token.get());
  EXPECT_EQ(report.status, c.expected);
  // A request turned down leaves the session as it was: a restart on W2k without the token gives
  // ERROR_PRIVILEGE_NOT_HELD and reads LoggedOn. An accepted restart still reads LoggedOff,
  // because completeExit has not run.
  EXPECT_EQ(winsys::readSession(*machine_).state,
            c.expected == winsys::ERROR_SUCCESS ? SessionState::LoggedOff : SessionState::LoggedOn);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitPrivilege,
    testing::Values(
        PrivilegeCase{"NtRestartWithout", winsys::OsPreset::W2k, ExitKind::Restart, false,
                      winsys::ERROR_PRIVILEGE_NOT_HELD},
        PrivilegeCase{"NtShutDownWithout", winsys::OsPreset::Nt4, ExitKind::ShutDown, false,
                      winsys::ERROR_PRIVILEGE_NOT_HELD},
        PrivilegeCase{"NtPowerOffWithout", winsys::OsPreset::W2k, ExitKind::PowerOff, false,
                      winsys::ERROR_PRIVILEGE_NOT_HELD},
        PrivilegeCase{"NtLogOffWithout", winsys::OsPreset::W2k, ExitKind::LogOff, false, winsys::ERROR_SUCCESS},
        PrivilegeCase{"NtRestartWith", winsys::OsPreset::Nt4, ExitKind::Restart, true, winsys::ERROR_SUCCESS},
        PrivilegeCase{"NinetyEightRestart", winsys::OsPreset::Win98, ExitKind::Restart, false,
                      winsys::ERROR_SUCCESS}),
    [](const testing::TestParamInfo<PrivilegeCase>& info) { return std::string(info.param.what); });

// The token comes straight from openProcessToken, without the adjustPrivilege call of
// shutdownToken. holds() is checked first, so that the refusal cannot be blamed on a missing
// privilege.
TEST_F(SessionTest, AHeldButDisabledPrivilegeIsNotEnough) {
  std::unique_ptr<winsys::AccessToken> token;
  ASSERT_EQ(winsys::AccessToken::openProcessToken(*machine_, &token), winsys::ERROR_SUCCESS);
  ASSERT_TRUE(token->holds(winsys::kShutdownPrivilege));
  EXPECT_EQ(request(ExitKind::Restart, true, token.get()).status, winsys::ERROR_PRIVILEGE_NOT_HELD);
}

TEST_F(SessionTest, NothingEndsASessionNobodyIsLoggedOnTo) {
  ASSERT_EQ(request(ExitKind::LogOff, true).status, winsys::ERROR_SUCCESS);
  EXPECT_EQ(request(ExitKind::LogOff, true).status, winsys::ERROR_NOT_LOGGED_ON);
}

TEST_F(SessionTest, RestartRunsTheRunOnceEntriesAtTheNextLogOn) {
  addRunOnce("Finish", markerProgram("finished").string());
  const pid_t program = programs_->startObliging();
  const auto token = shutdownToken();
  const auto report = request(ExitKind::Restart, true, token.get());
  ASSERT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_FALSE(running(program));
  // Until the machine's part, the entry waits: the requester finishes first.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "finished"));
  EXPECT_EQ(winsys::readSession(*machine_).state, SessionState::LoggedOff);
  // The second step of a restart: it logs on again and runs the entry, once, as the single marker
  // line shows.
  const winsys::LogOnReport restart = winsys::completeExit(*machine_, ExitKind::Restart);
  EXPECT_TRUE(restart.allSucceeded());
  ASSERT_EQ(restart.entries.size(), 1u);
  EXPECT_EQ(readFile(dir_.path() / "finished"), "ran\n");
  const winsys::SessionInfo session = winsys::readSession(*machine_);
  EXPECT_EQ(session.state, SessionState::LoggedOn);
  EXPECT_EQ(session.userSid, machine_->userSid());
}

TEST_F(SessionTest, ALogOnAfterALogOffRunsTheRunOnceEntries) {
  ASSERT_EQ(request(ExitKind::LogOff, false).status, winsys::ERROR_SUCCESS);
  addRunOnce("Finish", markerProgram("finished").string());
  // Completing a log-off runs no entry, so this one is still waiting for the explicit logOn below.
  EXPECT_TRUE(winsys::completeExit(*machine_, ExitKind::LogOff).entries.empty());
  const winsys::LogOnReport logOn = winsys::logOn(*machine_);
  EXPECT_TRUE(logOn.allSucceeded());
  EXPECT_EQ(readFile(dir_.path() / "finished"), "ran\n");
  EXPECT_EQ(winsys::readSession(*machine_).state, SessionState::LoggedOn);
}

TEST_F(SessionTest, AShutDownMachineIsOffUntilItIsStarted) {
  // Both kinds use the same machine, so each pass must end started and logged on for the next
  // request to have a session to end.
  for (ExitKind kind : {ExitKind::ShutDown, ExitKind::PowerOff}) {
    const auto token = shutdownToken();
    ASSERT_EQ(request(kind, true, token.get()).status, winsys::ERROR_SUCCESS);
    EXPECT_TRUE(winsys::completeExit(*machine_, kind).allSucceeded());
    EXPECT_TRUE(winsys::machineIsOff(*machine_));
    EXPECT_EQ(winsys::readSession(*machine_).state, SessionState::Off);

    // A tool that needs the machine running says that it is off.
    std::string error;
    EXPECT_FALSE(winsys::Machine::openForTool(dir_.path() / "m", &error));
    EXPECT_NE(error.find("is shut down; start it with: winsys start"), std::string::npos) << error;
    // The setting names no machine, so it is taken back at once; left on, the openForTool after
    // the start would no longer prove that the machine is on.
    winsys::setToolMayOpenOffMachine(true);
    EXPECT_TRUE(winsys::Machine::openForTool(dir_.path() / "m", &error)) << error;
    winsys::setToolMayOpenOffMachine(false);

    addRunOnce("Finish", markerProgram("started").string());
    const winsys::LogOnReport started = winsys::startMachine(*machine_);
    EXPECT_TRUE(started.allSucceeded());
    EXPECT_FALSE(winsys::machineIsOff(*machine_));
    EXPECT_EQ(winsys::readSession(*machine_).state, SessionState::LoggedOn);
    EXPECT_TRUE(winsys::Machine::openForTool(dir_.path() / "m", &error)) << error;
  }
  // One line for each pass: the entry ran at both starts.
  EXPECT_EQ(readFile(dir_.path() / "started"), "ran\nran\n");
}

TEST_F(SessionTest, StartingAMachineThatIsOnDoesNothing) {
  // The entry serves as a probe: a log-on here would run it and leave the marker.
  addRunOnce("Finish", markerProgram("started").string());
  const winsys::LogOnReport started = winsys::startMachine(*machine_);
  EXPECT_TRUE(started.entries.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "started"));
}

TEST(ExitFlags, AsTheSystemCombinesThem) {
  struct Case {
    std::uint32_t flags;
    ExitKind kind;
    bool forced;
  };
  // The rows add up bits: 1 shuts down, 2 restarts, 4 forces, 8 powers off, and 0 is a plain
  // log-off. So 6 is 4 + 2, a forced restart, and in 13, which is 8 + 4 + 1, power off wins over
  // shut down.
  for (const Case& c : {Case{0, ExitKind::LogOff, false}, Case{4, ExitKind::LogOff, true},
                        Case{6, ExitKind::Restart, true}, Case{5, ExitKind::ShutDown, true},
                        Case{12, ExitKind::PowerOff, true}, Case{13, ExitKind::PowerOff, true},
                        Case{2, ExitKind::Restart, false}}) {
    const winsys::ExitRequest request = winsys::exitRequestFromFlags(c.flags);
    EXPECT_EQ(request.kind, c.kind) << c.flags;
    EXPECT_EQ(request.forced, c.forced) << c.flags;
  }
}

}  // namespace
