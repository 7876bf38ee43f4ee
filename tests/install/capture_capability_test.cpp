// The last install step: the installed broltctl gets cap_net_raw+ep when the
// installer may, and otherwise one line names the command to run; and the
// service run by an unprivileged user then counts packets, in
// secure-execution mode, from its installed place.
#include <elf.h>
#include <linux/capability.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "child_process.h"
#include "installed_tree_test.h"
#include "process_privileges.h"

namespace halvane::install_test {
namespace {

namespace fs = std::filesystem;

// What getcap shows for `file`: empty when it has no capability.
std::optional<std::string> fileCapabilities(const fs::path& file, std::string* error) {
  auto getcap = findTool("getcap");
  if (!getcap) return *error = "getcap (libcap2-bin) is not installed", std::nullopt;
  CommandResult shown = runCommand({getcap->string(), file.string()});
  if (shown.exitCode != 0) return *error = "getcap failed:\n" + shown.output, std::nullopt;
  return shown.output;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct CapabilityCase {
  InstallMode mode;
  bool capabilityGiven;
  // The line the step prints: the text before and after the program's path.
  const char* before;
  const char* after = "\n";
};

void PrintTo(const CapabilityCase& c, std::ostream* out) { *out << modeName(c.mode); }

class CaptureCapabilityStep : public InstalledTreeTest, public ::testing::WithParamInterface<CapabilityCase> {
 protected:
  void SetUp() override { useTree(GetParam().mode); }
};

TEST_P(CaptureCapabilityStep, GivesTheCapabilityOrSaysWhatToRun) {
  const CapabilityCase& c = GetParam();
  if (c.capabilityGiven && !hasEffectiveCapability(CAP_SETFCAP))
    GTEST_SKIP() << "the tests run without root or CAP_SETFCAP, so no install of theirs may give a capability";
  if (c.mode == InstallMode::NotAllowed && !findTool("setcap"))
    GTEST_SKIP() << "setcap (libcap2-bin) is not installed: the step says so instead";
  const fs::path installed = tree().bin("broltctl");
  const fs::path intended = tree().intendedPrefix / HALVANE_INSTALL_BINDIR / "broltctl";

  // One line, naming the program as it will be found after any unpacking.
  const std::string line = std::string(c.before) + intended.string() + c.after;
  EXPECT_EQ(occurrences(tree().install.output, line), 1u) << "expected the line\n" << line << "in\n"
                                                          << tree().install.output;

  std::string error;
  auto capabilities = fileCapabilities(installed, &error);
  if (!capabilities) GTEST_SKIP() << error;
  EXPECT_EQ(*capabilities, c.capabilityGiven ? installed.string() + " cap_net_raw=ep\n" : "");
}

TEST_P(CaptureCapabilityStep, GivesNoOtherInstalledFileACapability) {
  auto getcap = findTool("getcap");
  if (!getcap) GTEST_SKIP() << "getcap (libcap2-bin) is not installed";
  CommandResult shown = runCommand({getcap->string(), "-r", tree().prefix.string()});
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  for (std::size_t start = 0, end; start < shown.output.size(); start = end + 1) {
    end = shown.output.find('\n', start);
    if (end == std::string::npos) end = shown.output.size();
    EXPECT_EQ(shown.output.substr(start, end - start), tree().bin("broltctl").string() + " cap_net_raw=ep");
  }
}

const CapabilityCase kCapabilityCases[] = {
    {InstallMode::Granted, true, "-- Capture capability: gave ",
     " cap_net_raw+ep, so the service counts packets without root\n"},
    {InstallMode::OptedOut, false,
     "Capture capability not given (HALVANE_SETCAP=OFF in the environment): broltctl will count no packets "
     "unless it runs as root, until someone runs as root: setcap cap_net_raw+ep "},
    {InstallMode::NotAllowed, false,
     "Capture capability not given (this install runs without root or CAP_SETFCAP): broltctl will count no "
     "packets unless it runs as root, until someone runs as root: setcap cap_net_raw+ep "},
    {InstallMode::Staged, false,
     "Capture capability not given inside DESTDIR (packaging): after unpacking, run as root: "
     "setcap cap_net_raw+ep "},
};

INSTANTIATE_TEST_SUITE_P(Installs, CaptureCapabilityStep, ::testing::ValuesIn(kCapabilityCases),
                         [](const auto& info) {
                           std::string name = modeName(info.param.mode);
                           std::erase(name, '-');
                           return name;
                         });

// The installed service run by the unprivileged account on the machine it
// made itself: with the file capability it starts in secure-execution mode,
// where the loader ignores run paths relative to the program and
// LD_LIBRARY_PATH, and still loads; as the machine's owner is neither root
// nor a host administrator it then gives the capability up and counts
// nothing (tests/broltctl/capability_service_test.cpp has the machines it
// keeps it for). Without the capability it serves and counts nothing.
struct UnprivilegedCase {
  InstallMode mode;
  std::uint64_t atSecure;
  bool holdsNetRaw;
  const char* countingLine;
};

void PrintTo(const UnprivilegedCase& c, std::ostream* out) { *out << modeName(c.mode); }

class UnprivilegedService : public InstalledTreeTest, public ::testing::WithParamInterface<UnprivilegedCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the service as another user";
    if (GetParam().mode == InstallMode::Granted && !hasEffectiveCapability(CAP_SETFCAP))
      GTEST_SKIP() << "root without CAP_SETFCAP (a container took it) cannot give the capability";
    setpriv_ = findTool("setpriv");
    if (!setpriv_) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    account_ = unprivilegedAccount();
    if (!account_) GTEST_SKIP() << "the host has no unprivileged account 'nobody'";
    useTree(GetParam().mode);
    if (IsSkipped() || HasFatalFailure()) return;
    if (onNosuidMount(tree().prefix))
      GTEST_SKIP() << tree().prefix << " is on a nosuid mount, where file capabilities do not apply";
  }

  // `argv` as the unprivileged account, with no supplementary groups.
  std::vector<std::string> asUnprivileged(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {setpriv_->string(), "--reuid=" + std::to_string(account_->uid),
                               "--regid=" + std::to_string(account_->gid), "--clear-groups", "--"});
    return argv;
  }

  // A directory the unprivileged account owns, inside the installed tree's
  // temporary directory.
  fs::path unprivilegedHome() const {
    const fs::path home = tree().root->path() / ("home-" + std::string(modeName(GetParam().mode)));
    fs::create_directories(home);
    EXPECT_EQ(chown(home.c_str(), account_->uid, account_->gid), 0);
    return home;
  }

  std::optional<fs::path> setpriv_;
  std::optional<Account> account_;
};

TEST_P(UnprivilegedService, LoadsAndPrintsItsUsage) {
  CommandResult help = runCommand(asUnprivileged({tree().bin("broltctl").string(), "--help"}),
                                  {"LD_LIBRARY_PATH=/nonexistent"});
  EXPECT_EQ(help.exitCode, 0) << help.output;
  EXPECT_NE(help.output.find("usage: broltctl"), std::string::npos) << help.output;
}

TEST_P(UnprivilegedService, ServesInSecureExecutionModeAndCountsNothingOnItsOwnMachine) {
  const UnprivilegedCase& c = GetParam();
  const fs::path home = unprivilegedHome();
  const fs::path machine = home / "machine";
  CommandResult created = runCommand(asUnprivileged({tree().bin("winsys").string(), "init", machine.string()}));
  ASSERT_EQ(created.exitCode, 0) << created.output;

  BackgroundProcess service(asUnprivileged({tree().bin("broltctl").string(), "--machine", machine.string()}),
                            home / "service.out");
  ASSERT_GT(service.pid(), 0);
  // The program starting up is outside any clock of the tests: poll its log
  // until it serves, or it ends, or the generous limit passes.
  const fs::path logFile = machine / "state/broltctl/broltctl.log";
  std::string log;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (log.find("serving until stopped") == std::string::npos && service.running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(logFile);
    log.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_NE(log.find("serving until stopped"), std::string::npos) << log;

  EXPECT_EQ(auxiliaryVectorEntry(service.pid(), AT_SECURE), c.atSecure);
  EXPECT_EQ(hasEffectiveCapability(CAP_NET_RAW, service.pid()), c.holdsNetRaw);
  EXPECT_NE(log.find(c.countingLine), std::string::npos) << log;
  EXPECT_EQ(service.stop(), 0);
}

const UnprivilegedCase kUnprivilegedCases[] = {
    {InstallMode::Granted, 1, false, "counting nothing: the service gave up its capabilities, as the machine's folder "},
    // Without the file capability there is nothing to give up, but the rule
    // speaks first: a plain user's own machine is never counted for.
    {InstallMode::OptedOut, 0, false, "counting nothing: the service gave up its capabilities, as the machine's folder "},
};

INSTANTIATE_TEST_SUITE_P(Installs, UnprivilegedService, ::testing::ValuesIn(kUnprivilegedCases),
                         [](const auto& info) {
                           std::string name = modeName(info.param.mode);
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace halvane::install_test
