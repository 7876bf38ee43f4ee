// A machine that root or an administrator owns is shared: its manager runs
// every service with the rights of whoever started it, so only the
// machine's administrators may start it. Plain host accounts are made with
// useradd.
#include <sys/stat.h>

#include "host_account.h"
#include "open_to_everyone.h"
#include "machine/accounts.h"
#include "machine/machine_config.h"
#include "machine/machine_impl.h"
#include "service_fixture.h"

namespace scm_test {
namespace {

using halvane::test::HostAccount;

using halvane::test::openToEveryone;

class SharedMachineTest : public ServiceMachineTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make host accounts and own the machine as root";
    ASSERT_TRUE(plain_.available()) << plain_.whyNot();
    ASSERT_TRUE(other_.available()) << other_.whyNot();
    ServiceMachineTest::SetUp();
    // The temporary folder is root's (0700): the other accounts may pass.
    fs::permissions(temp_.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }

  // Changes machine.ini: `edit` gets the configuration.
  void editConfig(const std::function<void(machine::MachineConfig&)>& edit) {
    std::string error;
    auto config = machine::loadConfig(machineDir_, &error);
    ASSERT_TRUE(config) << error;
    edit(*config);
    ASSERT_TRUE(machine::configToIni(*config).save(machineDir_ / machine::kIniName, &error)) << error;
  }

  void addAdministrator(uid_t uid) {
    editConfig([uid](machine::MachineConfig& config) {
      config.accounts.push_back({uid, "admin" + std::to_string(uid), machine::accountSid(config.machineSid, uid),
                                 {"Administrators"}});
    });
  }

  bool managerServes() {
    com::UniqueFd probe;
    return services::connectToManager(*machine_, &probe);
  }

  HostAccount plain_;
  HostAccount other_;
};

// Who may start the manager, by who owns the machine's folder and who asks.
struct StartCase {
  const char* what;
  enum Owner { Root, PlainOwner, AdminOwner } owner;
  enum Caller { CallerRoot, CallerOwner, CallerPlain, CallerListedAdmin, CallerInAdminGroup } caller;
  bool allowed;
};

class StartRuleTest : public SharedMachineTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartRuleTest, OnlyAdministratorsStartTheManagerOfASharedMachine) {
  const StartCase c = GetParam();
  // `plain_` owns the folder in the owner cases; `other_` is the caller who
  // is neither root nor the owner.
  if (c.owner != StartCase::Root) {
    ASSERT_EQ(::chown(machineDir_.c_str(), plain_.uid(), plain_.gid()), 0);
  }
  if (c.owner == StartCase::AdminOwner) addAdministrator(plain_.uid());
  if (c.caller == StartCase::CallerListedAdmin) addAdministrator(other_.uid());
  if (c.caller == StartCase::CallerInAdminGroup) {
    const group* own = ::getgrgid(other_.gid());
    ASSERT_TRUE(own);
    const std::string name = own->gr_name;
    editConfig([&name](machine::MachineConfig& config) { config.administratorsLinuxGroup = name; });
  }
  const std::uint32_t caller = c.caller == StartCase::CallerRoot    ? 0u
                               : c.caller == StartCase::CallerOwner ? plain_.uid()
                                                                    : other_.uid();
  const std::string refusal = serviceManagerStartRefusal(*machine_, caller);
  EXPECT_EQ(refusal.empty(), c.allowed) << c.what << ": " << refusal;
  if (!c.allowed) {
    EXPECT_NE(refusal.find(machineDir_.string()), std::string::npos) << "names the machine: " << refusal;
    EXPECT_NE(refusal.find("only its administrators"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(other_.name()), std::string::npos) << "names who asked: " << refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRuleTest,
    ::testing::Values(
        StartCase{"root's machine, root", StartCase::Root, StartCase::CallerRoot, true},
        StartCase{"root's machine, a plain account", StartCase::Root, StartCase::CallerPlain, false},
        StartCase{"root's machine, an account listed in Administrators", StartCase::Root,
                  StartCase::CallerListedAdmin, true},
        StartCase{"root's machine, a member of the administrators' group", StartCase::Root,
                  StartCase::CallerInAdminGroup, true},
        StartCase{"an administrator's machine, its owner", StartCase::AdminOwner, StartCase::CallerOwner, true},
        StartCase{"an administrator's machine, a plain account", StartCase::AdminOwner, StartCase::CallerPlain,
                  false},
        StartCase{"an administrator's machine, root", StartCase::AdminOwner, StartCase::CallerRoot, true},
        StartCase{"a plain account's machine, its owner", StartCase::PlainOwner, StartCase::CallerOwner, true},
        StartCase{"a plain account's machine, another plain account", StartCase::PlainOwner,
                  StartCase::CallerPlain, true}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// The attack: a plain account touches root's stopped machine (its folder
// writable by everyone, as shared machines were) and would have become the
// account every service runs as. Neither the client nor winsys-scm itself
// starts the manager for it; once root started it, the plain account uses it.
TEST_F(SharedMachineTest, APlainAccountCannotStartTheManagerOfRootsMachine) {
  ASSERT_FALSE(managerServes());
  openToEveryone(machineDir_);
  const std::string machineVariable = "WINSYS_MACHINE=" + machineDir_.string();

  const halvane::test::HostRun query = plain_.runProgram({SC_TOOL_PATH, "query"}, {machineVariable});
  EXPECT_EQ(query.status, 1) << query.output;
  EXPECT_NE(query.output.find("OpenSCManager FAILED 5"), std::string::npos) << query.output;
  EXPECT_NE(query.output.find("the machine " + machineDir_.string() + " belongs to root"), std::string::npos)
      << query.output;
  EXPECT_FALSE(managerServes()) << "the plain account started the manager";

  // The manager program refuses by itself, whoever calls it.
  const halvane::test::HostRun direct =
      plain_.runProgram({(fs::path(SC_TOOL_PATH).parent_path() / services::kManagerProgram).string(), "--machine",
                         machineDir_.string()});
  EXPECT_EQ(direct.status, 1) << direct.output;
  EXPECT_NE(direct.output.find("only its administrators may start its service control manager"),
            std::string::npos)
      << direct.output;
  EXPECT_FALSE(managerServes());

  // The owner starts it as before; the plain account then reads through it.
  const ToolResult asRoot = sc({"query"});
  EXPECT_EQ(asRoot.status, 0) << asRoot.output;
  ASSERT_TRUE(managerServes());
  std::ifstream lock(services::managerLockPath(*machine_));
  pid_t managerPid = 0;
  lock >> managerPid;
  struct stat manager{};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(managerPid)).c_str(), &manager), 0);
  EXPECT_EQ(manager.st_uid, 0u) << "the manager runs as root, who started it";
  const halvane::test::HostRun afterwards = plain_.runProgram({SC_TOOL_PATH, "query"}, {machineVariable});
  EXPECT_EQ(afterwards.status, 0) << afterwards.output;
}

// A machine a plain account made in its own folder is that account's: it
// starts its manager as it always did.
TEST_F(SharedMachineTest, APlainAccountStartsTheManagerOfItsOwnMachine) {
  const fs::path home = temp_.path() / "home";
  fs::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), plain_.uid(), plain_.gid()), 0);
  const fs::path own = home / "m";
  const int made = plain_.run([&] {
    std::string error;
    auto machine = Machine::create(own, InitOptions{}, &error);
    if (!machine) return 1;
    Win32Error rc = ERROR_SUCCESS;
    auto manager = ServiceManager::open(*machine, SC_MANAGER_ALL_ACCESS, &rc);
    if (!manager || rc != ERROR_SUCCESS) return 2;
    if (stopMachine(*machine) != ERROR_SUCCESS) return 3;
    return 0;
  });
  EXPECT_EQ(made, 0) << "1: not created, 2: the manager did not start, 3: it did not stop";
}

}  // namespace
}  // namespace scm_test
