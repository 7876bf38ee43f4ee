// The service as installed, with cap_net_raw as a file capability, started
// by plain users: on a machine its user made it gives up every capability
// before anything else and says it counts nothing, in its log and status;
// on the machine of a member of the host's administrators' group it keeps
// the capability and counts. Root is held to the same rule. And whatever
// WINSYS_TOOLS_DIR says, a program planted there is not started.
#include <linux/capability.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

#include "capability_guard.h"
#include "child_process.h"
#include "host_accounts.h"
#include "process_privileges.h"
#include "services/service_database.h"
#include "temp_dir.h"
#include "winsys/machine.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;
using namespace halvane::install_test;

constexpr std::uint64_t kNetRaw = std::uint64_t{1} << CAP_NET_RAW;

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ServiceCapabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = accountToolsMissing()) GTEST_SKIP() << *missing;
    if (!findTool("setcap")) GTEST_SKIP() << "setcap (libcap2-bin) is not installed";
    if (!hasEffectiveCapability(CAP_SETFCAP))
      GTEST_SKIP() << "root without CAP_SETFCAP (a container took it) cannot give a file capability";
    if (onNosuidMount(root_.path())) GTEST_SKIP() << root_.path() << " is on a nosuid mount";
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    // The installed program: in a folder only root writes, with the capability.
    fs::create_directory(root_.path() / "bin");
    installed_ = root_.path() / "bin" / "broltctl";
    fs::copy_file(BROLTCTL_BINARY, installed_);
    const CommandResult given = runCommand({findTool("setcap")->string(), "cap_net_raw+ep", installed_.string()});
    ASSERT_EQ(given.exitCode, 0) << given.output;
  }

  // A machine `account` makes for itself in a home folder of its own.
  fs::path machineOf(const HostAccount& account) {
    const fs::path home = root_.path() / ("home-" + account.name());
    fs::create_directory(home);
    EXPECT_TRUE(giveTree(home, account.uid(), account.gid()));
    const fs::path machine = home / "machine";
    const CommandResult created = runCommand(account.command({WINSYS_TOOL_PATH, "init", machine.string()}));
    EXPECT_EQ(created.exitCode, 0) << created.output;
    return machine;
  }

  static std::string log(const fs::path& machine) { return contents(machine / "state/broltctl/broltctl.log"); }

  // Polls the service's log until it serves, or the program ends, or the
  // generous limit passes: its start is outside any clock of the tests.
  static bool serves(BackgroundProcess& service, const fs::path& machine) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log(machine).find("serving until stopped") == std::string::npos) {
      if (!service.running() || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // `broltctl /status` run by `account` (its own machine admits it).
  static std::string status(const HostAccount& account, const fs::path& machine) {
    return runCommand(account.command({BROLTCTL_BINARY, "--machine", machine.string(), "/status"})).output;
  }

  static std::string notTrusted(const fs::path& machine, const HostAccount& owner) {
    return "the machine's folder " + machine.string() + " belongs to uid " + std::to_string(owner.uid()) + " (" +
           owner.name() + "), who is neither root nor a member of the host's administrators' group '" +
           hostAdministratorsGroup() + "'";
  }

  static void expectNoCapabilities(pid_t pid) {
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
      EXPECT_EQ(capabilitySet(pid, set), std::uint64_t{0}) << set;
  }

  halvane::test::TempDir root_{"hvcap"};
  fs::path installed_;
};

TEST_F(ServiceCapabilities, PlainUsersOwnMachineGivesUpEveryCapabilityAndCountsNothing) {
  HostAccount user(uniqueAccountName("hvu"));
  ASSERT_TRUE(user.ok()) << user.error();
  const fs::path machine = machineOf(user);

  BackgroundProcess service(user.command({installed_.string(), "--machine", machine.string()}),
                            root_.path() / "service.out");
  ASSERT_TRUE(serves(service, machine)) << log(machine) << contents(root_.path() / "service.out");
  // Started with the capability (secure execution), and holding none now.
  EXPECT_EQ(auxiliaryVectorEntry(service.pid(), AT_SECURE), 1u);
  expectNoCapabilities(service.pid());

  const std::string why = notTrusted(machine, user);
  const std::string text = log(machine);
  EXPECT_NE(text.find("gave up every capability before anything else: " + why + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("counting nothing: the service gave up its capabilities, as " + why + "\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("counting packets on every adapter"), std::string::npos) << text;
  // A plain user's own machine keeps working: it serves its owner.
  const std::string shown = status(user, machine);
  EXPECT_NE(shown.find("  counting packets: no (counting nothing: the service gave up its capabilities, as " + why),
            std::string::npos)
      << shown;
  EXPECT_EQ(service.stop(), 0);
}

TEST_F(ServiceCapabilities, AdministratorsMachineKeepsTheCapabilityAndCounts) {
  // The host's group as the build names it: made for the test when the host
  // lacks it, and held so that no other test process removes it meanwhile.
  HostGroup administrators(hostAdministratorsGroup(), true);
  ASSERT_TRUE(administrators.ok()) << administrators.error();
  HostAccount admin(uniqueAccountName("hva"), {administrators.name()});
  ASSERT_TRUE(admin.ok()) << admin.error();
  const fs::path machine = machineOf(admin);

  BackgroundProcess service(admin.command({installed_.string(), "--machine", machine.string()}),
                            root_.path() / "service.out");
  ASSERT_TRUE(serves(service, machine)) << log(machine) << contents(root_.path() / "service.out");
  EXPECT_EQ(capabilitySet(service.pid(), "CapEff"), kNetRaw);
  EXPECT_EQ(capabilitySet(service.pid(), "CapPrm"), kNetRaw);
  const std::string text = log(machine);
  EXPECT_NE(text.find("counting packets on every adapter in both directions"), std::string::npos) << text;
  EXPECT_EQ(text.find("gave up"), std::string::npos) << text;
  EXPECT_NE(status(admin, machine).find("  counting packets: yes ("), std::string::npos);
  EXPECT_EQ(service.stop(), 0);
}

// Root limited to CAP_NET_RAW and the two it needs to become another user,
// so that what it keeps can be told from what it gave up.
constexpr std::uint64_t kRootsTestSet =
    kNetRaw | (std::uint64_t{1} << CAP_SETUID) | (std::uint64_t{1} << CAP_SETGID);
std::vector<std::string> asLimitedRoot(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {findTool("setpriv")->string(), "--bounding-set=-all,+net_raw,+setuid,+setgid",
                             "--inh-caps=-all", "--"});
  return argv;
}

TEST_F(ServiceCapabilities, RootKeepsItsCapabilitiesOnlyOnRootsMachine) {
  const fs::path machine = root_.path() / "root-machine";
  const CommandResult created = runCommand({WINSYS_TOOL_PATH, "init", machine.string()});
  ASSERT_EQ(created.exitCode, 0) << created.output;
  BackgroundProcess service(asLimitedRoot({BROLTCTL_BINARY, "--machine", machine.string()}),
                            root_.path() / "service.out");
  ASSERT_TRUE(serves(service, machine)) << log(machine) << contents(root_.path() / "service.out");
  EXPECT_EQ(capabilitySet(service.pid(), "CapEff"), kRootsTestSet);
  EXPECT_EQ(realUid(service.pid()), 0u);
  EXPECT_NE(log(machine).find("counting packets on every adapter"), std::string::npos) << log(machine);
  EXPECT_EQ(service.stop(), 0);
}

TEST_F(ServiceCapabilities, RootStartingItForAPlainUsersMachineRunsAsThatUserWithout) {
  HostAccount user(uniqueAccountName("hvu"));
  ASSERT_TRUE(user.ok()) << user.error();
  const fs::path machine = machineOf(user);
  BackgroundProcess service(asLimitedRoot({BROLTCTL_BINARY, "--machine", machine.string()}),
                            root_.path() / "service.out");
  ASSERT_TRUE(serves(service, machine)) << log(machine) << contents(root_.path() / "service.out");
  EXPECT_EQ(realUid(service.pid()), user.uid());
  expectNoCapabilities(service.pid());
  const std::string text = log(machine);
  EXPECT_NE(text.find("started by root for a machine of uid " + std::to_string(user.uid()) + ": runs as that user"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("counting nothing: the service gave up its capabilities, as " + notTrusted(machine, user)),
            std::string::npos)
      << text;
  // The files it made are the user's, as if the user had started it.
  struct stat logStatus {};
  ASSERT_EQ(stat((machine / "state/broltctl/broltctl.log").c_str(), &logStatus), 0);
  EXPECT_EQ(logStatus.st_uid, user.uid());
  EXPECT_NE(status(user, machine).find("  counting packets: no ("), std::string::npos);
  EXPECT_EQ(service.stop(), 0);
}

// The machine's manager is one of our programs, found in the tools folder
// and started by any tool that opens a machine with automatic services. A
// user plants their own in a folder WINSYS_TOOLS_DIR names.
class PlantedProgram : public ServiceCapabilities, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ServiceCapabilities::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_.emplace(uniqueAccountName("hvu"));
    ASSERT_TRUE(user_->ok()) << user_->error();
    machine_ = machineOf(*user_);
    {
      // An automatic service: opening the machine starts its manager.
      std::string error;
      auto opened = winsys::Machine::open(machine_, &error);
      ASSERT_TRUE(opened) << error;
      winsys::ServiceConfig config;
      config.serviceType = winsys::SERVICE_WIN32_OWN_PROCESS;
      config.startType = winsys::SERVICE_AUTO_START;
      config.errorControl = winsys::SERVICE_ERROR_NORMAL;
      config.binaryPathName = "/bin/true";
      config.displayName = "Planted test";
      ASSERT_EQ(winsys::services::ServiceDatabase(opened->registry()).create("PlantedTest", config),
                winsys::ERROR_SUCCESS);
    }
    planted_ = root_.path() / "planted";
    fs::create_directory(planted_);
    std::ofstream(planted_ / "winsys-scm") << "#!/bin/sh\nid -u > \"$(dirname \"$0\")/winsys-scm.ran\"\nexit 1\n";
    ASSERT_EQ(chmod((planted_ / "winsys-scm").c_str(), 0755), 0);
    // Root opened the machine: all of it goes back to its user.
    ASSERT_TRUE(giveTree(machine_, user_->uid(), user_->gid()));
    ASSERT_TRUE(giveTree(planted_, user_->uid(), user_->gid()));
  }

  std::optional<HostAccount> user_;
  fs::path machine_;
  fs::path planted_;
};

TEST_P(PlantedProgram, StartsOnlyWithoutTheCapability) {
  const bool capability = GetParam();
  fs::path program = installed_;
  if (!capability) {
    program = root_.path() / "bin" / "broltctl-plain";
    fs::copy_file(BROLTCTL_BINARY, program);
  }
  const fs::path ran = planted_ / "winsys-scm.ran";
  auto argv = user_->command({"env", "WINSYS_TOOLS_DIR=" + planted_.string(), program.string(), "--machine",
                              machine_.string()});
  BackgroundProcess service(argv, root_.path() / "service.out");
  if (capability) {
    ASSERT_TRUE(serves(service, machine_)) << log(machine_) << contents(root_.path() / "service.out");
    EXPECT_EQ(auxiliaryVectorEntry(service.pid(), AT_SECURE), 1u);
    EXPECT_FALSE(fs::exists(ran)) << "the planted manager ran as uid " << contents(ran);
    EXPECT_EQ(service.stop(), 0);
  } else {
    // The same start without the capability reaches the planted program:
    // the folder would be used but for the capability. It keeps trying for
    // a while, so the test ends it once the program has run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ran) && service.running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(ran)) << log(machine_) << contents(root_.path() / "service.out");
    if (service.pid() > 0) kill(service.pid(), SIGKILL);
    service.stop();
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, PlantedProgram, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithFileCapability" : "WithoutCapability");
});

}  // namespace
}  // namespace broltctl
