// When a process counts as raised, and what a raised process takes our
// programs, modules and host programs from; the group test and giving up
// capabilities for good.
#include "winsys/privileges.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "host_accounts.h"
#include "process_privileges.h"

namespace {

namespace fs = std::filesystem;
using halvane::install_test::accountToolsMissing;
using halvane::install_test::HostAccount;
using halvane::install_test::HostGroup;
using halvane::install_test::uniqueAccountName;

// Bit 13 of a capability mask is CAP_NET_RAW in Linux's numbering. One bit is enough to show that
// any permitted capability counts for a plain user.
constexpr std::uint64_t kNetRaw = std::uint64_t{1} << 13;

// process holds made-up facts, so no program has to be started with such rights to test the
// decision.
struct RaisedCase {
  const char* what;
  winsys::ProcessPrivileges process;
  bool raised;
};

class RaisedPrivileges : public ::testing::TestWithParam<RaisedCase> {};

// The cases raise a process by secure execution, by a real and effective id that differ, or by
// permitted capabilities under a plain user. Root with a full mask is not raised, since its ids
// agree and the rights are its own; uid 1000 with the same ids and a single capability is.
TEST_P(RaisedPrivileges, FollowFromTheProcessFacts) {
  EXPECT_EQ(winsys::hasRaisedPrivileges(GetParam().process), GetParam().raised) << GetParam().what;
}

// Fields: secure execution, real uid, effective uid, real gid, effective gid, permitted set.
const RaisedCase kRaisedCases[] = {
    {"a plain user", {false, 1000, 1000, 1000, 1000, 0}, false},
    {"root with every capability", {false, 0, 0, 0, 0, ~std::uint64_t{0}}, false},
    {"file capabilities (secure execution)", {true, 1000, 1000, 1000, 1000, kNetRaw}, true},
    {"secure execution after giving the capabilities up", {true, 1000, 1000, 1000, 1000, 0}, true},
    {"set-user-ID root", {false, 1000, 0, 1000, 1000, ~std::uint64_t{0}}, true},
    {"set-user-ID to another plain user", {false, 1000, 1001, 1000, 1000, 0}, true},
    {"set-group-ID", {false, 1000, 1000, 1000, 50, 0}, true},
    {"ambient capabilities from a parent", {false, 1000, 1000, 1000, 1000, kNetRaw}, true},
};

INSTANTIATE_TEST_SUITE_P(Processes, RaisedPrivileges, ::testing::ValuesIn(kRaisedCases));

TEST(RaisedPrivileges, ThisTestProcessIsNotRaised) {
  // The tests run as root or as a plain user, never through file
  // capabilities: the loaders keep honouring WINSYS_TOOLS_DIR for them.
  EXPECT_FALSE(winsys::runsWithRaisedPrivileges());
}

// A null environment means the variable is unset and "" means it is set but empty; a plain process
// falls back to ownFolder in both cases.
struct ToolsCase {
  const char* what;
  bool raised;
  const char* environment;
  const char* ownFolder;
  fs::path expected;  // empty: the installed folder
};

class ToolsDirectoryChoice : public ::testing::TestWithParam<ToolsCase> {};

TEST_P(ToolsDirectoryChoice, RaisedProcessesUseOnlyTheInstalledFolder) {
  const ToolsCase& c = GetParam();
  // An empty path in the table stands for the installed folder, which is known only from the
  // build's INSTALLED_PROGRAMS_DIR.
  const fs::path expected = c.expected.empty() ? fs::path(INSTALLED_PROGRAMS_DIR) : c.expected;
  EXPECT_EQ(winsys::chooseToolsDirectory(c.raised, c.environment, c.ownFolder), expected) << c.what;
}

const ToolsCase kToolsCases[] = {
    {"plain, WINSYS_TOOLS_DIR set", false, "/home/u/tools", "/opt/h/bin", "/home/u/tools"},
    {"plain, WINSYS_TOOLS_DIR empty", false, "", "/opt/h/bin", "/opt/h/bin"},
    {"plain, WINSYS_TOOLS_DIR unset", false, nullptr, "/opt/h/bin", "/opt/h/bin"},
    {"raised, WINSYS_TOOLS_DIR set", true, "/home/u/tools", "/opt/h/bin", {}},
    {"raised, WINSYS_TOOLS_DIR unset: not its own folder either", true, nullptr, "/home/u/linked", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolsDirectoryChoice, ::testing::ValuesIn(kToolsCases));

TEST(ToolsDirectoryChoice, InstalledFolderIsWhereTheInstallationPutsThePrograms) {
  EXPECT_EQ(winsys::installedProgramsDirectory(), fs::path(INSTALLED_PROGRAMS_DIR));
  // A relative path would be resolved against the current folder, which whoever starts a raised
  // program can choose.
  EXPECT_TRUE(winsys::installedProgramsDirectory().is_absolute());
}

TEST(ProgramSearchPathChoice, RaisedProcessesSearchTheSystemsDefaultPath) {
  const std::string system = winsys::systemProgramSearchPath();
  ASSERT_FALSE(system.empty());
  // Every entry a fixed system folder: nothing relative, nothing of a user's.
  for (std::size_t start = 0; start <= system.size();) {
    // The last entry has no colon after it, so min turns npos into the size. As the loop also runs
    // with start equal to the size, a closing colon yields an empty entry and fails: "/bin:" gives
    // "/bin" and then "". An empty entry would mean the current folder.
    const std::size_t colon = std::min(system.find(':', start), system.size());
    const std::string entry = system.substr(start, colon - start);
    EXPECT_TRUE(!entry.empty() && entry.front() == '/') << "'" << entry << "' in " << system;
    start = colon + 1;
  }
  // The "." entry shows the difference: a raised process must drop the caller's path altogether,
  // while a plain one gets it back unchanged, and "" when there is none.
  EXPECT_EQ(winsys::chooseProgramSearchPath(true, "/home/u/bin:."), system);
  EXPECT_EQ(winsys::chooseProgramSearchPath(true, nullptr), system);
  EXPECT_EQ(winsys::chooseProgramSearchPath(false, "/home/u/bin:."), "/home/u/bin:.");
  EXPECT_EQ(winsys::chooseProgramSearchPath(false, nullptr), "");
}

TEST(HostUserInGroup, ByPrimaryGroupOrListedMembership) {
  if (auto missing = accountToolsMissing()) GTEST_SKIP() << *missing;
  HostGroup group(uniqueAccountName("hvg"));
  ASSERT_TRUE(group.ok()) << group.error();
  // member has the group as an additional one and outsider does not, so the same group name must
  // give both answers.
  HostAccount member(uniqueAccountName("hvm"), {group.name()});
  HostAccount outsider(uniqueAccountName("hvo"));
  ASSERT_TRUE(member.ok()) << member.error();
  ASSERT_TRUE(outsider.ok()) << outsider.error();

  EXPECT_TRUE(winsys::hostUserInGroup(member.uid(), group.name())) << "listed member";
  // The account's name is used as a group name here, which relies on its primary group being
  // called the same.
  EXPECT_TRUE(winsys::hostUserInGroup(outsider.uid(), outsider.name())) << "its own primary group";
  EXPECT_FALSE(winsys::hostUserInGroup(outsider.uid(), group.name()));
  EXPECT_FALSE(winsys::hostUserInGroup(member.uid(), group.name() + "-none")) << "a group the host lacks";
  EXPECT_FALSE(winsys::hostUserInGroup(member.uid(), "")) << "no group named";
  // Fits an unsigned 32-bit uid but not a signed one.
  EXPECT_FALSE(winsys::hostUserInGroup(4000000000u, group.name())) << "a uid the host does not know";
}

TEST(DropAllCapabilities, LeavesNoCapabilityAndNoWayToGainOne) {
  if (geteuid() != 0) GTEST_SKIP() << "only root has capabilities to give up here";
  // In a child: the test process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit code alone and leaves by _exit, so it never returns into
    // the copied test program or runs its exit handlers.
    std::string error;
    if (!winsys::dropAllCapabilities(&error)) _exit(10);
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
      if (halvane::install_test::capabilitySet(0, set) != std::uint64_t{0}) _exit(11);
    // Empty sets are not enough: without this flag, running another program could bring rights
    // back through a set-user-ID bit or file capabilities.
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) _exit(12);
    // Root without capabilities cannot take another identity either.
    if (setuid(1) == 0) _exit(13);
    _exit(0);
  }
  int status = 0;
  // Waits for this very child; the exit code is read only after WIFEXITED, as a child ended by a
  // signal has none.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: it failed, 11: a set is left, 12: no no_new_privs, 13: setuid worked";
}

}  // namespace
