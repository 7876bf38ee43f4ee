// Which machine folders the service keeps its capabilities for: one that
// root or a member of the administrators' group owns, in a chain of folders
// nobody else can write or swap. The layouts are made for real, with host
// accounts of the test's own.
#include "capability_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "host_accounts.h"
#include "temp_dir.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;
using namespace halvane::install_test;

// Checks judgeMachineFolder(), which decides from owners, modes and groups whether a machine's
// folder can be trusted, and the group name hostAdministratorsGroup() gives. Each Layout describes
// a parent folder and a machine folder in it; the test builds them on disk with real owners and
// modes, adds a link to the machine folder where asked, and compares verdict, full reason text,
// resolved folder and owner. One group and two accounts, one of them a member, are made for the
// whole suite and shared by its cases.
enum class Owner { Root, PlainUser, GroupMember };
enum class Group { Root, PlainUsers, Administrators };
// Trusted aside, the value selects the exact refusal text to expect: which folder is meant, and
// whether it is refused for its owner, its everyone bits, its group or its absence.
enum class Expect { Trusted, MachineOwner, ParentOwner, MachineEveryone, ParentEveryone, MachineGroup, Missing };

struct Layout {
  const char* name;
  Owner parentOwner = Owner::Root;
  mode_t parentMode = 0755;
  Owner machineOwner = Owner::Root;
  mode_t machineMode = 0755;
  Group machineGroup = Group::Root;
  bool throughLink = false;  // judged through a symbolic link the plain user owns
  bool missing = false;
  Expect expect = Expect::Trusted;
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class MachineFolderTrust : public ::testing::TestWithParam<Layout> {
 protected:
  // The group comes first because the member account joins it on creation. When the account tools
  // are missing the pointers stay null, and SetUp() skips the cases before using them.
  static void SetUpTestSuite() {
    if (accountToolsMissing()) return;
    group_ = new HostGroup(uniqueAccountName("hvadm"));
    plain_ = new HostAccount(uniqueAccountName("hvpl"));
    member_ = new HostAccount(uniqueAccountName("hvmb"), {group_->name()});
  }
  // Accounts go before the group they may belong to; deleting null after an early return above
  // does nothing.
  static void TearDownTestSuite() {
    delete member_;
    delete plain_;
    delete group_;
    member_ = plain_ = nullptr;
    group_ = nullptr;
  }
  void SetUp() override {
    if (auto missing = accountToolsMissing()) GTEST_SKIP() << *missing;
    ASSERT_TRUE(group_->ok()) << group_->error();
    ASSERT_TRUE(plain_->ok()) << plain_->error();
    ASSERT_TRUE(member_->ok()) << member_->error();
    // The cases set the modes of parent and machine only, so the folder above them gets a fixed
    // mode under which nobody but its owner can write.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  }

  static uid_t uidOf(Owner owner) {
    return owner == Owner::Root ? 0 : owner == Owner::PlainUser ? plain_->uid() : member_->uid();
  }
  static gid_t gidOf(Group group) {
    return group == Group::Root ? 0 : group == Group::PlainUsers ? plain_->gid() : group_->gid();
  }
  static std::string describe(const HostAccount& account) {
    return "uid " + std::to_string(account.uid()) + " (" + account.name() + ")";
  }

  halvane::test::TempDir root_{"hvtrust"};
  static HostGroup* group_;
  static HostAccount* plain_;
  static HostAccount* member_;
};

HostGroup* MachineFolderTrust::group_ = nullptr;
HostAccount* MachineFolderTrust::plain_ = nullptr;
HostAccount* MachineFolderTrust::member_ = nullptr;

TEST_P(MachineFolderTrust, JudgesOwnersAndWhoMayWrite) {
  const Layout& layout = GetParam();
  const fs::path parent = root_.path() / "parent";
  const fs::path machine = parent / "machine";
  fs::create_directory(parent);
  if (!layout.missing) fs::create_directory(machine);
  ASSERT_EQ(chown(parent.c_str(), uidOf(layout.parentOwner), 0), 0);
  // A chmod after creation sets the mode exactly, whereas create_directory's mode is cut by the
  // umask: 0777 would come out as 0755 under umask 022.
  ASSERT_EQ(chmod(parent.c_str(), layout.parentMode), 0);
  if (!layout.missing) {
    ASSERT_EQ(chown(machine.c_str(), uidOf(layout.machineOwner), gidOf(layout.machineGroup)), 0);
    ASSERT_EQ(chmod(machine.c_str(), layout.machineMode), 0);
  }
  fs::path judged = machine;
  if (layout.throughLink) {
    judged = root_.path() / "link";
    fs::create_directory_symlink(machine, judged);
    // lchown changes the link itself; chown would follow it and hand the machine's folder to the
    // plain user.
    ASSERT_EQ(lchown(judged.c_str(), plain_->uid(), plain_->gid()), 0);
  }

  // The group made for the test is passed as the administrators' group, so the host's own does not
  // affect the verdict.
  const MachineTrust trust = judgeMachineFolder(judged, group_->name());
  const std::string group = "who is neither root nor a member of the host's administrators' group '" +
                            group_->name() + "'";
  // Stays empty for a trusted folder, so the comparison below also requires that no reason is
  // given then.
  std::string reason;
  switch (layout.expect) {
    case Expect::Trusted: break;
    case Expect::MachineOwner:
      reason = "the machine's folder " + machine.string() + " belongs to " + describe(*plain_) + ", " + group;
      break;
    case Expect::ParentOwner:
      reason = "the folder " + parent.string() + " above the machine's folder belongs to " + describe(*plain_) +
               ", " + group;
      break;
    case Expect::MachineEveryone: {
      char mode[16];
      // The mode is printed as four octal digits with the sticky bit in the first: 0777 stays 0777
      // and 01777 becomes 1777.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(layout.machineMode));
      reason = "the machine's folder " + machine.string() + " may be written by every user (mode " + mode + ")";
      break;
    }
    case Expect::ParentEveryone:
      // One layout leads here, and its parent has mode 0777; with the sticky bit, 01777, the
      // parent is accepted, as other users cannot then rename or delete root's folder in it.
      reason = "the folder " + parent.string() + " above the machine's folder may be written by every user (mode 0777)";
      break;
    case Expect::MachineGroup:
      reason = "the machine's folder " + machine.string() + " may be written by the members of its group, gid " +
               std::to_string(plain_->gid()) + " (mode 0775)";
      break;
    case Expect::Missing:
      reason = "the machine's folder " + machine.string() + " cannot be examined: No such file or directory";
      break;
  }
  EXPECT_EQ(trust.trusted, layout.expect == Expect::Trusted) << trust.reason;
  EXPECT_EQ(trust.reason, reason);
  if (!layout.missing) {
    EXPECT_EQ(trust.folder, machine) << "the folder judged, links resolved";
    EXPECT_EQ(trust.owner, uidOf(layout.machineOwner));
  }
}

// Each: name; the parent folder's owner and mode; the machine folder's owner,
// mode and group; judged through a link; missing; what is expected.
const Layout kLayouts[] = {
    {"RootsFolder", Owner::Root, 0755, Owner::Root, 0755, Group::Root, false, false, Expect::Trusted},
    {"PlainUsersFolder", Owner::Root, 0755, Owner::PlainUser, 0755, Group::PlainUsers, false, false,
     Expect::MachineOwner},
    {"AdministratorsFolder", Owner::Root, 0755, Owner::GroupMember, 0755, Group::Root, false, false, Expect::Trusted},
    {"InsidePlainUsersFolder", Owner::PlainUser, 0755, Owner::Root, 0755, Group::Root, false, false,
     Expect::ParentOwner},
    {"InsideAdministratorsFolder", Owner::GroupMember, 0700, Owner::Root, 0755, Group::Root, false, false,
     Expect::Trusted},
    {"WritableByEveryone", Owner::Root, 0755, Owner::Root, 0777, Group::Root, false, false, Expect::MachineEveryone},
    {"StickyDoesNotHelpTheMachinesOwnFolder", Owner::Root, 0755, Owner::Root, 01777, Group::Root, false, false,
     Expect::MachineEveryone},
    {"InsideAFolderEveryoneWrites", Owner::Root, 0777, Owner::Root, 0755, Group::Root, false, false,
     Expect::ParentEveryone},
    {"InsideAStickyFolderEveryoneWrites", Owner::Root, 01777, Owner::Root, 0755, Group::Root, false, false,
     Expect::Trusted},
    {"WritableByPlainUsersGroup", Owner::Root, 0755, Owner::Root, 0775, Group::PlainUsers, false, false,
     Expect::MachineGroup},
    {"WritableByAdministratorsGroup", Owner::Root, 0755, Owner::Root, 0775, Group::Administrators, false, false,
     Expect::Trusted},
    {"ThroughAPlainUsersLink", Owner::Root, 0755, Owner::Root, 0755, Group::Root, true, false, Expect::Trusted},
    {"Missing", Owner::Root, 0755, Owner::Root, 0755, Group::Root, false, true, Expect::Missing},
};

INSTANTIATE_TEST_SUITE_P(Layouts, MachineFolderTrust, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostAdministratorsGroup, IsAGroupName) {
  const std::string name = hostAdministratorsGroup();
  ASSERT_FALSE(name.empty());
  // The search gives npos only when the whole name is lower-case letters, digits, underscores and
  // hyphens.
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-"), std::string::npos) << name;
}

}  // namespace
}  // namespace broltctl
