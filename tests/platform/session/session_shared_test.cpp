// The session's programs on a machine that several host accounts share: an
// entry anyone can write must never make an administrator's log-off end a
// process that is not the session's. Plain host accounts are made with
// useradd; the machine is root's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "host_account.h"
#include "open_to_everyone.h"
#include "machine_test_support.h"
#include "session/session_record.h"
#include "session_programs.h"
#include "winsys/desktop.h"
#include "winsys/event_loop.h"
#include "winsys/processes.h"
#include "winsys/session.h"

namespace {

namespace fs = std::filesystem;
using halvane::test::HostAccount;
using session_test::running;

using halvane::test::openToEveryone;

// A root process outside the session: what a forged entry names.
class Bystander {
 public:
  Bystander() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Its start time is public (/proc/<pid>/stat), as a forger finds it.
    while (pid_ > 0 && !winsys::session::runningStartTicks(pid_)) {
    }
    ticks_ = winsys::session::runningStartTicks(pid_).value_or(0);
  }
  ~Bystander() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  pid_t pid() const { return pid_; }
  std::string entry() const { return std::to_string(pid_) + " " + std::to_string(ticks_) + " /bin/sleep"; }

 private:
  pid_t pid_ = -1;
  std::uint64_t ticks_ = 0;
};

class SharedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the machine and make a host account";
    ASSERT_TRUE(plain_.available()) << plain_.whyNot();
    // The modes a machine gets with the usual umask, whatever the test's own.
    const mode_t umask = ::umask(022);
    machine_ = machine_test::createMachine(dir_.path() / "m", winsys::OsPreset::W2k);
    ::umask(umask);
    ASSERT_TRUE(machine_);
    programs_ = std::make_unique<session_test::SessionPrograms>(*machine_);
    fs::permissions(dir_.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }

  // The forced log-off an administrator (root here) asks for.
  winsys::EndSessionReport forcedLogOff() {
    winsys::EndSessionOptions options;
    options.loop = loop_.get();
    options.desktop = desktop_.get();
    options.bound = std::chrono::milliseconds(2000);
    return winsys::exitWindows(*machine_, {winsys::ExitKind::LogOff, true}, nullptr, options);
  }

  fs::path sessionDir() const { return machine_->stateDir() / "session"; }

  static bool listed(const std::vector<winsys::SessionProgram>& programs, pid_t pid) {
    for (const auto& program : programs)
      if (program.pid == pid) return true;
    return false;
  }

  machine_test::TempDir dir_;
  HostAccount plain_;
  std::unique_ptr<winsys::Machine> machine_;
  std::unique_ptr<session_test::SessionPrograms> programs_;
  std::unique_ptr<winsys::EventLoop> loop_ = winsys::makeVirtualTimeLoop();
  std::unique_ptr<winsys::Desktop> desktop_ = winsys::Desktop::absent();
};

// The ways a plain account can put a line naming root's process where a
// log-off reads the session's programs.
enum class Forgery {
  LineInTheSharedRecord,    // a Program= line in the record, as the record held programs before
  LineInItsOwnList,         // an entry in the list the plain account keeps for itself
  ListInRootsName,          // a list named after root's uid, made by the plain account
  LineInRootsWritableList,  // an entry in root's list when root's list is writable by everyone
};

class ForgedEntryTest : public SharedSessionTest, public ::testing::WithParamInterface<Forgery> {};

TEST_P(ForgedEntryTest, AForcedLogOffNeverEndsAProcessOutsideTheSession) {
  const Bystander bystander;
  ASSERT_GT(bystander.pid(), 0);
  openToEveryone(machine_->dir());  // the old shared layout: everything writable by everyone
  const pid_t own = programs_->startObliging();  // root's own program, in root's list
  ASSERT_NE(own, 0);

  const fs::path record = sessionDir() / "session";
  const fs::path lists = sessionDir() / "programs";
  const Forgery forgery = GetParam();
  // Root's list given to everyone by a careless chmod, or not made yet.
  if (forgery == Forgery::LineInRootsWritableList) fs::permissions(lists / "0", fs::perms(0666));
  if (forgery == Forgery::ListInRootsName) fs::remove(lists / "0");
  const std::string line = bystander.entry();
  const int forged = plain_.run([&] {
    std::ofstream out;
    switch (forgery) {
      case Forgery::LineInTheSharedRecord:
        out.open(record, std::ios::app);
        out << "Program=";
        break;
      case Forgery::LineInItsOwnList: out.open(lists / std::to_string(::getuid()), std::ios::app); break;
      case Forgery::ListInRootsName:
      case Forgery::LineInRootsWritableList: out.open(lists / "0", std::ios::app); break;
    }
    out << line << "\n";
    out.close();
    return out ? 0 : 1;
  });
  ASSERT_EQ(forged, 0) << "the plain account could not write its forged line";
  struct stat folder {};
  ASSERT_EQ(::stat(lists.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 01777u) << "opened to everyone, the folder of the lists is sticky";

  EXPECT_FALSE(listed(winsys::readSession(*machine_).programs, bystander.pid()))
      << "a process outside the session is shown as the session's";
  const winsys::EndSessionReport report = forcedLogOff();
  EXPECT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_TRUE(running(bystander.pid())) << "the forced log-off killed root's process outside the session";
  EXPECT_FALSE(listed(report.ended, bystander.pid()));
  EXPECT_FALSE(listed(report.refused, bystander.pid()));
  EXPECT_EQ(winsys::readSession(*machine_).state, winsys::SessionState::LoggedOff);
  // Root's own list, when it is still root's alone, still ends root's program.
  if (forgery == Forgery::LineInTheSharedRecord || forgery == Forgery::LineInItsOwnList) {
    EXPECT_TRUE(listed(report.ended, own));
    EXPECT_FALSE(running(own));
  }
}

INSTANTIATE_TEST_SUITE_P(Forgeries, ForgedEntryTest,
                         ::testing::Values(Forgery::LineInTheSharedRecord, Forgery::LineInItsOwnList,
                                           Forgery::ListInRootsName, Forgery::LineInRootsWritableList),
                         [](const ::testing::TestParamInfo<Forgery>& info) -> std::string {
                           switch (info.param) {
                             case Forgery::LineInTheSharedRecord: return "LineInTheSharedRecord";
                             case Forgery::LineInItsOwnList: return "LineInItsOwnList";
                             case Forgery::ListInRootsName: return "ListInRootsName";
                             case Forgery::LineInRootsWritableList: return "LineInRootsWritableList";
                           }
                           return "Unknown";
                         });

// The session's folder swapped for a link to another machine's, where root's
// own list names root's programs of that machine: they are not this
// session's, and this machine's log-off leaves them alone.
TEST_F(SharedSessionTest, ALinkToAnotherMachinesSessionIsNotFollowed) {
  const mode_t umask = ::umask(022);
  auto other = machine_test::createMachine(dir_.path() / "other", winsys::OsPreset::W2k);
  ::umask(umask);
  ASSERT_TRUE(other);
  session_test::SessionPrograms otherPrograms(*other);
  const pid_t elsewhere = otherPrograms.startObliging();
  ASSERT_NE(elsewhere, 0);
  ASSERT_TRUE(listed(winsys::readSession(*other).programs, elsewhere));
  openToEveryone(machine_->dir());

  const fs::path target = other->stateDir() / "session";
  const int swapped = plain_.run([&] {
    std::error_code ec;
    fs::rename(sessionDir(), machine_->stateDir() / "session.old", ec);
    if (ec) return 1;
    fs::create_directory_symlink(target, sessionDir(), ec);
    return ec ? 2 : 0;
  });
  ASSERT_EQ(swapped, 0) << "1: not moved, 2: no link";

  EXPECT_FALSE(listed(winsys::readSession(*machine_).programs, elsewhere));
  const winsys::EndSessionReport report = forcedLogOff();
  EXPECT_FALSE(listed(report.ended, elsewhere));
  EXPECT_TRUE(running(elsewhere)) << "this machine's log-off ended a program of another machine's session";
}

// A machine root keeps to itself (the modes `winsys init` gives) offers the
// other accounts no place in the session's folders to write anything.
TEST_F(SharedSessionTest, APrivateMachineGivesOtherAccountsNoPlaceToWrite) {
  ASSERT_NE(programs_->startObliging(), 0);
  struct stat folder {};
  ASSERT_EQ(::stat((sessionDir() / "programs").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
  const fs::path mine = sessionDir() / "programs" / std::to_string(plain_.uid());
  const int wrote = plain_.run([&] {
    std::ofstream out(mine);
    return out ? 0 : 1;
  });
  EXPECT_EQ(wrote, 1) << "another account wrote into root's machine";
  EXPECT_FALSE(fs::exists(mine));
}

// What a plain account starts in the session is the session's: root's
// log-off ends it, through the account's own list.
TEST_F(SharedSessionTest, AnAdministratorsLogOffEndsAPlainAccountsPrograms) {
  openToEveryone(machine_->dir());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const int started = plain_.run([&] {
    std::string error;
    auto machine = winsys::Machine::open(dir_.path() / "m", &error);
    if (!machine) return 1;
    winsys::ResolvedCommandLine command{"/bin/sleep", {"60"}};
    const winsys::ProcessStart start = winsys::startProcess(*machine, command);
    if (start.status != winsys::ERROR_SUCCESS) return 2;
    const pid_t pid = start.pid;
    return ::write(ready[1], &pid, sizeof pid) == sizeof pid ? 0 : 3;
  });
  ::close(ready[1]);
  pid_t pid = 0;
  ASSERT_EQ(::read(ready[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(ready[0]);
  ASSERT_EQ(started, 0) << "1: no machine, 2: no start, 3: no pid";
  struct stat list {};
  ASSERT_EQ(::stat((sessionDir() / "programs" / std::to_string(plain_.uid())).c_str(), &list), 0);
  EXPECT_EQ(list.st_uid, plain_.uid()) << "the account keeps its own list";

  const winsys::SessionInfo session = winsys::readSession(*machine_);
  ASSERT_TRUE(listed(session.programs, pid));
  const winsys::EndSessionReport report = forcedLogOff();
  EXPECT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_TRUE(listed(report.ended, pid));
  // Not this process's child: its end shows in /proc alone.
  for (int i = 0; i < 2000 && winsys::session::runningStartTicks(pid); ++i) ::usleep(1000);
  EXPECT_FALSE(winsys::session::runningStartTicks(pid)) << "the plain account's program still runs";
}

// A record of an older version keeps its programs in Program= lines. On a
// machine only its owner could write, they are still the session's: shown,
// ended at the log-off, and moved to the owner's list at the next rewrite.
TEST_F(SharedSessionTest, AnOlderRecordsProgramsStayTheOwnersOnAPrivateMachine) {
  const pid_t own = programs_->startObliging();
  ASSERT_NE(own, 0);
  const std::string ticks = std::to_string(winsys::session::runningStartTicks(own).value_or(0));
  fs::remove(sessionDir() / "programs" / "0");
  {
    std::ofstream out(sessionDir() / "session", std::ios::trunc);
    out << "State=logged on\nProgram=" << own << " " << ticks << " /bin/sleep\n";
  }
  fs::permissions(sessionDir() / "session", fs::perms(0644));
  EXPECT_TRUE(listed(winsys::readSession(*machine_).programs, own));

  // The same record where everyone could have written it is not believed.
  fs::permissions(sessionDir(), fs::perms(0777));
  EXPECT_FALSE(listed(winsys::readSession(*machine_).programs, own));
  fs::permissions(sessionDir(), fs::perms(0755));

  const winsys::EndSessionReport report = forcedLogOff();
  EXPECT_EQ(report.status, winsys::ERROR_SUCCESS);
  EXPECT_TRUE(listed(report.ended, own));
  EXPECT_FALSE(running(own));
  EXPECT_EQ(machine_test::readFile(sessionDir() / "session").find("Program="), std::string::npos)
      << "the rewrite keeps no Program= line";
}

}  // namespace
