// Accounts: who is an administrator, SIDs, the plain-user setting, and a
// second Linux user's first use of a machine.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "machine/accounts.h"
#include "machine/machine_impl.h"
#include "machine_test_support.h"

namespace {
using namespace machine_test;
namespace fs = std::filesystem;

// Each test gets a fresh temporary directory with a W2k machine under "m", created by the process
// that runs the test. That process is therefore the machine's creator in every check below.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = createMachine(dir_.path() / "m", winsys::OsPreset::W2k);
    ASSERT_TRUE(machine_);
  }
  // Opens the directory a second time, so a test sees what was stored and not what machine_ holds
  // in memory. A failed open is recorded as a test failure, and the null pointer is still
  // returned.
  std::unique_ptr<winsys::Machine> reopen() {
    std::string error;
    auto m = winsys::Machine::open(dir_.path() / "m", &error);
    EXPECT_TRUE(m) << error;
    return m;
  }
  // Declared before machine_, so it is destroyed after it: the machine closes while its directory
  // still exists.
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
};

// Returns the first error of the two steps, so ERROR_ACCESS_DENIED may come from creating the key
// or from setting its value. Tests use it as a probe of whether the machine's user may write under
// a root.
winsys::Win32Error writeUnder(winsys::Machine& machine, winsys::HKEY root, const char* key) {
  winsys::HKEY raw = 0;
  winsys::Win32Error rc =
      machine.registry().createKey(root, key, winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_ALL_ACCESS, &raw);
  if (rc != winsys::ERROR_SUCCESS) return rc;
  winsys::RegKey handle(machine.registry(), raw);
  return machine.registry().setValue(handle.get(), "v", winsys::REG_DWORD, winsys::regDword(1));
}

TEST_F(AccountsTest, TheCreatorIsAnAdministratorWithAStableSid) {
  EXPECT_TRUE(machine_->isAdministrator());
  EXPECT_TRUE(machine_->registry().identity().isAdministrator);
  const std::string sid = machine_->userSid();
  std::smatch match;
  // regex_match must cover the whole SID. The three middle numbers belong to the machine, and the
  // one captured group is the account's own last number.
  ASSERT_TRUE(std::regex_match(sid, match, std::regex(R"(S-1-5-21-\d+-\d+-\d+-(\d+))"))) << sid;
  // The last number is 1000 plus the Linux uid: uid 1000 gives a SID ending in -2000.
  EXPECT_EQ(std::stoul(match[1]), 1000u + ::getuid());
  EXPECT_EQ(machine_->registry().identity().userSid, sid);
  auto accounts = machine_->accounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].name, "tester");
  EXPECT_EQ(accounts[0].sid, sid);
  EXPECT_TRUE(accounts[0].isAdministrator);
  // Read through a second open, so the SID has to come from the machine's directory and must not
  // be made anew on each open.
  EXPECT_EQ(reopen()->userSid(), sid);

  // The user's hive hangs under HKEY_USERS by its SID. Opening it is the whole check, so the
  // handle is closed at once.
  winsys::HKEY hive = 0;
  ASSERT_EQ(machine_->registry().openKey(winsys::HKEY_USERS, sid, winsys::KEY_READ, &hive), winsys::ERROR_SUCCESS);
  machine_->registry().closeKey(hive);
  EXPECT_EQ(writeUnder(*machine_, winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\AdminWrite"), winsys::ERROR_SUCCESS);
}

// The uid is the same on both machines, and so is the last number of the SID. The difference has
// to come from the machine's three numbers.
TEST_F(AccountsTest, TwoMachinesGiveTheSameUserDifferentSids) {
  auto other = createMachine(dir_.path() / "other", winsys::OsPreset::Nt4);
  ASSERT_TRUE(other);
  EXPECT_NE(other->userSid(), machine_->userSid());
}

// The optional keeps an unset variable (nullopt) apart from one that is set but empty.
struct PlainSettingCase {
  std::optional<std::string> value;
  bool administrator;
};

TEST_F(AccountsTest, ThePlainUserSettingOnlyLowersRights) {
  // Of these values just "1" takes rights away. "yes", "0" and the empty string behave like an
  // unset variable.
  const PlainSettingCase cases[] = {
      {"1", false}, {"0", true}, {"yes", true}, {"", true}, {std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // Set before reopen(), so the setting is in place when the machine decides on the user's
    // rights.
    ScopedEnv plain("WINSYS_PLAIN_USER", c.value);
    auto m = reopen();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->isAdministrator(), c.administrator);
    EXPECT_EQ(m->registry().identity().isAdministrator, c.administrator);
    // The setting lowers the rights of this open machine and leaves the stored account alone, so
    // the next pass can be an administrator again.
    EXPECT_TRUE(m->accounts()[0].isAdministrator) << "the account itself stays an administrator";
    EXPECT_EQ(writeUnder(*m, winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\PlainWrite"),
              c.administrator ? winsys::ERROR_SUCCESS : winsys::ERROR_ACCESS_DENIED);
    // The user's own hive stays writable in each case, which shows that a refusal above is about
    // the machine-wide root and not about the registry as a whole.
    EXPECT_EQ(writeUnder(*m, winsys::HKEY_CURRENT_USER, "Software\\PlainWrite"), winsys::ERROR_SUCCESS);
  }
}

TEST(AccountRules, NewAccountsAreNamedAfterTheLinuxUserAndArePlainUsers) {
  winsys::machine::MachineConfig config;
  // The rules run on a configuration built by hand, without a machine on disk. An account's SID is
  // this prefix plus 1000 + uid: 4242 gives 5242, 17 gives 1017 and 3999999 gives 4000999.
  config.machineSid = "S-1-5-21-1-2-3";
  config.creatorUid = 4242;
  config.accounts.push_back({4242, "creator", "S-1-5-21-1-2-3-5242", {"Administrators"}});
  const std::uint32_t stranger = 3999999;  // a uid without a passwd entry
  // Uid 17 already holds the name the stranger would get, which forces accountFor to pick another
  // one.
  config.accounts.push_back({17, winsys::machine::linuxUserName(stranger), "S-1-5-21-1-2-3-1017", {"Users"}});

  bool isNew = false;
  auto found = winsys::machine::accountFor(config, 4242, &isNew);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(found.name, "creator");
  EXPECT_TRUE(winsys::machine::isAdministratorAccount(config, found));

  // No account has this uid, so one is made up: the base name "uid3999999" is taken, and a 2
  // appended to it gives "uid39999992". A new account starts in Users alone.
  auto fresh = winsys::machine::accountFor(config, stranger, &isNew);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(fresh.name, "uid39999992") << "a taken name gets a number";
  EXPECT_EQ(fresh.sid, "S-1-5-21-1-2-3-4000999");
  EXPECT_EQ(fresh.groups, std::vector<std::string>{"Users"});
  EXPECT_FALSE(winsys::machine::isAdministratorAccount(config, fresh));

  // The configuration has no account for uid 0, so root's rights do not depend on machine.ini.
  auto root = winsys::machine::accountFor(config, 0, &isNew);
  EXPECT_TRUE(winsys::machine::isAdministratorAccount(config, root)) << "root is an administrator";

  // The group is written in lower case here and as "Administrators" above; both count.
  fresh.groups = {"administrators"};
  EXPECT_TRUE(winsys::machine::isAdministratorAccount(config, fresh)) << "machine.ini may name an administrator";
}

TEST(AccountRules, MembersOfTheConfiguredLinuxGroupAreAdministrators) {
  const std::uint32_t uid = winsys::machine::currentLinuxUid();
  // The group of the running process is used, so the test needs no particular group on the system.
  // A gid without an entry gives null and ends the test here.
  group* own = ::getgrgid(::getgid());
  ASSERT_TRUE(own);
  EXPECT_TRUE(winsys::machine::linuxUserInGroup(uid, own->gr_name));
  EXPECT_FALSE(winsys::machine::linuxUserInGroup(uid, "no-such-group-for-machine-tests"));
  // An empty name has no members. A new machine's administratorsLinuxGroup is empty, so by default
  // no one gains rights through a Linux group.
  EXPECT_FALSE(winsys::machine::linuxUserInGroup(uid, ""));
}

// A user whose primary group is the group belongs to it, listed or not.
TEST(AccountRules, AUsersPrimaryGroupCounts) {
  const passwd* nobody = ::getpwuid(65534);
  if (!nobody) GTEST_SKIP() << "no user 65534 on this system";
  const group* primary = ::getgrgid(nobody->pw_gid);
  if (!primary) GTEST_SKIP() << "user 65534 has no named primary group";
  EXPECT_TRUE(winsys::machine::linuxUserInGroup(65534, primary->gr_name));
}

// Who is an administrator is asked about other Linux users too (a server's
// callers), and answered from machine.ini as it is now.
TEST_F(AccountsTest, AnotherLinuxUsersRightsFollowTheMachineAsItIsNow) {
  const std::uint32_t stranger = 3999999;  // a uid without a passwd entry
  EXPECT_EQ(machine_->ownerUid(), ::getuid());
  EXPECT_TRUE(machine_->isAdministratorUid(machine_->ownerUid()));
  EXPECT_TRUE(machine_->isAdministratorUid(0));
  EXPECT_FALSE(machine_->isAdministratorUid(stranger));
  EXPECT_EQ(machine_->administratorsLinuxGroup(), "");

  // machine.ini changed by another process: the open machine sees it at once.
  const fs::path dir = dir_.path() / "m";
  std::string error;
  // The file is loaded, changed and saved through free functions, so machine_ is not told of the
  // change and has to notice it by itself.
  auto config = winsys::machine::loadConfig(dir, &error);
  ASSERT_TRUE(config) << error;
  // The SID is derived from this machine's own prefix, as for an account the machine made itself.
  config->accounts.push_back({stranger, "stranger", winsys::machine::accountSid(config->machineSid, stranger),
                              {"Administrators"}});
  const passwd* nobody = ::getpwuid(65534);
  const group* nobodysGroup = nobody ? ::getgrgid(nobody->pw_gid) : nullptr;
  // User 65534 gets no account in the file, so its rights below can come from the Linux group
  // alone. Where it has no named primary group, this half is left out.
  if (nobodysGroup) config->administratorsLinuxGroup = nobodysGroup->gr_name;
  ASSERT_TRUE(winsys::machine::configToIni(*config).save(dir / winsys::machine::kIniName, &error)) << error;
  EXPECT_TRUE(machine_->isAdministratorUid(stranger)) << "an account in Administrators";
  if (nobodysGroup) {
    EXPECT_TRUE(machine_->isAdministratorUid(65534)) << "a member of the Linux group";
  }
}

// A second Linux user opens the machine: a new plain account with its own
// SID, hive and profile. Needs root to become that user.
TEST_F(AccountsTest, ASecondLinuxUserIsAPlainUserWithItsOwnHive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const uid_t nobody = 65534;
  // Let the other user into the machine.
  fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
  // The iterator yields what is inside "m" but not "m" itself, hence the separate call below.
  // Directories need the execute bit to be entered; files get read and write for everyone without
  // it. Bits are only added.
  for (auto& entry : fs::recursive_directory_iterator(dir_.path() / "m"))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_.path() / "m", fs::perms::all, fs::perm_options::add);
  // Closed before the fork, so the child does not inherit an open machine and opens it as a
  // different user would.
  machine_.reset();

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code, because a gtest failure recorded in its copy of the
  // process would never reach the parent. _exit skips destructors, so the child does not clean up
  // the directory the parent still needs.
  if (pid == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(90);
    std::string error;
    auto m = winsys::Machine::open(dir_.path() / "m", &error);
    if (!m) ::_exit(91);
    if (m->isAdministrator()) ::_exit(92);
    // 1000 + 65534 makes the SID end in -66534.
    if (m->userSid().ends_with("-" + std::to_string(1000 + nobody)) == false) ::_exit(93);
    if (writeUnder(*m, winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\X") != winsys::ERROR_ACCESS_DENIED) ::_exit(94);
    // HKEY_CLASSES_ROOT is refused like HKEY_LOCAL_MACHINE: a plain user writes only to the hive
    // of its own.
    if (writeUnder(*m, winsys::HKEY_CLASSES_ROOT, ".xyz") != winsys::ERROR_ACCESS_DENIED) ::_exit(95);
    if (writeUnder(*m, winsys::HKEY_CURRENT_USER, "Software\\X") != winsys::ERROR_SUCCESS) ::_exit(96);
    auto desktop = m->specialFolder(16);
    if (!desktop || *desktop != "C:\\Documents and Settings\\" + m->userName() + "\\Desktop") ::_exit(97);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so this comes before the code is read. Codes 90
  // to 97 each stand for one check above.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "child check failed (see the exit codes in the test)";

  auto m = reopen();
  ASSERT_TRUE(m);
  auto accounts = m->accounts();
  // The creator's account comes first and the new one second. Reopening as the creator adds no
  // third.
  ASSERT_EQ(accounts.size(), 2u) << "the new account is recorded in machine.ini";
  EXPECT_EQ(accounts[1].linuxUid, nobody);
  EXPECT_FALSE(accounts[1].isAdministrator);
  winsys::HKEY hive = 0;
  EXPECT_EQ(m->registry().openKey(winsys::HKEY_USERS, accounts[1].sid, winsys::KEY_READ, &hive), winsys::ERROR_SUCCESS);
  if (hive) m->registry().closeKey(hive);
  // The profile was made on the host's disk during the child's open, so it outlives that process.
  auto profile = m->hostPath("C:\\Documents and Settings\\" + accounts[1].name + "\\Desktop");
  ASSERT_TRUE(profile);
  EXPECT_TRUE(fs::is_directory(*profile));
}

}  // namespace
