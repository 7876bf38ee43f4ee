// SetAppIdPermission on the control service's application identifier:
// what the two values hold afterwards, byte for byte.
#include "app_id_permission.h"

#include "default_permission_descriptor.h"
#include "permission_fixture.h"

namespace {

using namespace sorvalen_test;
using sorvalen::kAccessPermission;
using sorvalen::kControlServiceAppId;
using sorvalen::kLaunchPermission;
using sorvalen::SetAppIdPermission;

// Grants a principal access to one of the control service's permission values on a test machine,
// then compares the stored descriptor byte for byte or entry by entry. A test either plants a
// value with storeAllowing first or leaves it missing, in which case the grant starts from the
// default descriptor. The grant takes some fixed names and the principal itself out of the list,
// appends the principal when access is to be allowed, and writes the result back. SetUp makes the
// machine, so test bodies can use machine_ at once. The SID texts feed both the planted lists and
// the expected ones.
constexpr const char* kAdmins = "S-1-5-32-544";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kPowerUsers = "S-1-5-32-547";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kInteractive = "S-1-5-4";
constexpr const char* kSystem = "S-1-5-18";

class AppIdPermission : public PermissionFixture {
 protected:
  void SetUp() override { makeMachine(); }

  winsys::Win32Error grantAdministrators(std::string_view valueName = kAccessPermission) {
    return SetAppIdPermission(*machine_, kControlServiceAppId, valueName, "Administrators", true);
  }

  // A stored value whose DACL allows each SID mask 1, in order; owner
  // Administrators, group SYSTEM.
  void storeAllowing(std::string_view valueName, const std::vector<std::string>& sids) {
    // The size starts at 8 for the ACL header and grows by each entry's byte count. For Users and
    // Everyone that is 8 + 24 + 20 = 52, because a SID with two sub-authorities takes 16 bytes,
    // one with a single sub-authority 12, and each entry adds 8 in front.
    std::vector<std::string> parts;
    std::size_t size = 8;
    for (const std::string& sid : sids) {
      parts.push_back(entryHex(0, 1, sidHex(sid)));
      size += hex(parts.back()).size();
    }
    // Owner and group differ from the machine's user, so a grant that rebuilt the descriptor from
    // the default would show up in a byte comparison.
    store(valueName, descriptorBytes(static_cast<std::uint16_t>(size), parts, sidHex(kAdmins), sidHex(kSystem)));
  }
};

TEST_F(AppIdPermission, TheKeyIsNamedWithBracesOnce) {
  EXPECT_EQ("APPID\\{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}", key());
  // An identifier passed without braces must give the same path as the constant does, with a
  // single pair around it.
  EXPECT_EQ("APPID\\{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}",
            sorvalen::appIdKeyPath("56FA2981-AD3E-11D1-AC6D-00A0C9669BC0"));
}

TEST_F(AppIdPermission, TheDefaultDescriptorIsTheProcessUsers) {
  winsys::SecurityDescriptor descriptor;
  ASSERT_EQ(winsys::ERROR_SUCCESS, sorvalen::DefaultPermissionDescriptor(*machine_, &descriptor));
  const std::string user = userSidHex();
  // 44 is the 8-byte ACL header plus one 36-byte entry: 8 bytes of entry header and mask, then the
  // user's 28-byte SID. The user is owner and group as well.
  EXPECT_EQ(toHex(descriptorBytes(44, {entryHex(0, 1, user)}, user, user)),
            toHex(winsys::makeSelfRelative(descriptor)));
  // The self-relative flag must be missing here; makeSelfRelative is what adds it to the bytes
  // compared above.
  EXPECT_EQ(winsys::SE_DACL_PRESENT, descriptor.control) << "absolute, DACL present, nothing defaulted";
}

// No value: the default (the installing user) plus Administrators.
TEST_F(AppIdPermission, WithoutAValueTheUserAndAdministratorsAreAllowed) {
  ASSERT_FALSE(stored(kAccessPermission));
  // ASSERT ends the test when the grant fails, before *stored() would dereference an empty
  // optional.
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  const std::string user = userSidHex();
  // The list is the default's 44 bytes plus 24 for Administrators, which makes 68. The new entry
  // stands behind the user's.
  EXPECT_EQ(toHex(descriptorBytes(68, {entryHex(0, 1, user), entryHex(0, 1, sidHex(kAdmins))}, user, user)),
            toHex(*stored(kAccessPermission)));
  EXPECT_FALSE(stored(kLaunchPermission)) << "the other value is not touched";
}

TEST_F(AppIdPermission, AKeyWithoutTheValueAlsoStartsFromTheDefault) {
  // Storing the launch value creates the key, so here the key opens and just the access value is
  // missing. Everyone from the launch value must not turn up in the result.
  storeAllowing(kLaunchPermission, {kEveryone});
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators(kAccessPermission));
  EXPECT_EQ((std::vector<std::string>{"0:1:" + machine_->userSid(), std::string("0:1:") + kAdmins}),
            entries(kAccessPermission));
}

class AppIdPermissionOfAdministrator : public PermissionFixture {
 protected:
  void SetUp() override { makeMachine(winsys::OsPreset::W2k, "Administrator"); }
};

// The installing user's own entry goes when the user is called
// "Administrator", one of the names taken out before the grant.
TEST_F(AppIdPermissionOfAdministrator, TheUserIsRemovedFromTheDefault) {
  ASSERT_EQ(winsys::ERROR_SUCCESS,
            SetAppIdPermission(*machine_, kControlServiceAppId, kAccessPermission, "Administrators", true));
  const std::string user = userSidHex();
  // The user's 36-byte entry is gone, which leaves 8 + 24 = 32 bytes of list. Owner and group
  // remain the user, since the removal works on the DACL alone.
  EXPECT_EQ(toHex(descriptorBytes(32, {entryHex(0, 1, sidHex(kAdmins))}, user, user)),
            toHex(*stored(kAccessPermission)));
}

// Everyone and INTERACTIVE go; the others stay in their order; the owner
// and group stay.
TEST_F(AppIdPermission, EveryoneAndInteractiveAreRemovedOthersKeptInOrder) {
  // The second account's SID has more sub-authorities than the built-in ones, so its entry takes
  // 36 bytes instead of 24. Removing entries on both sides of it checks that the walk steps by
  // each entry's own size.
  storeAllowing(kAccessPermission, {kUsers, kEveryone, secondSid_, kInteractive, kPowerUsers});
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  const std::string expected =
      toHex(descriptorBytes(8 + 24 + 36 + 24 + 24,
                            {entryHex(0, 1, sidHex(kUsers)), entryHex(0, 1, sidHex(secondSid_)),
                             entryHex(0, 1, sidHex(kPowerUsers)), entryHex(0, 1, sidHex(kAdmins))},
                            sidHex(kAdmins), sidHex(kSystem)));
  EXPECT_EQ(expected, toHex(*stored(kAccessPermission)));
}

struct RemovalCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;  // type:mask:SID of each entry
};

class Removal : public AppIdPermission, public testing::WithParamInterface<RemovalCase> {};

// Each name that is looked for takes out at most one entry, the first with its SID, and the
// principal is then appended. The cases show what that does to lists with duplicates.
TEST_P(Removal, LeavesTheListAsTheWalkHasIt) {
  storeAllowing(kAccessPermission, GetParam().before);
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  EXPECT_EQ(GetParam().after, entries(kAccessPermission));
}

std::string allowed(const char* sid) { return std::string("0:1:") + sid; }

// In AdministratorsTwice the list holds three Administrators entries: the fixed name removes one,
// the principal's own search a second, and the third stays ahead of the newly appended one.
// Everyone is looked for once, so its second entry survives.
INSTANTIATE_TEST_SUITE_P(
    Lists, Removal,
    testing::Values(
        RemovalCase{"AllFiveNamesGo",
                    {kSystem, kInteractive, kAdmins, kEveryone, kUsers},
                    {allowed(kUsers), allowed(kAdmins)}},
        // Administrators is looked for as a fixed name and as the principal.
        RemovalCase{"AdministratorsTwice",
                    {kAdmins, kUsers, kAdmins, kAdmins},
                    {allowed(kUsers), allowed(kAdmins), allowed(kAdmins)}},
        RemovalCase{"OnlyTheFirstEveryoneGoes",
                    {kEveryone, kUsers, kEveryone},
                    {allowed(kUsers), allowed(kEveryone), allowed(kAdmins)}},
        RemovalCase{"EmptyListGetsAdministrators", {}, {allowed(kAdmins)}}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

TEST_F(AppIdPermission, DeniedAndAuditEntriesCountOtherTypesAreSkipped) {
  // Type 5 with size 0x0C, 12 bytes in all. The search for a SID must pass over it by that size,
  // and its eight bytes after the header must come back unchanged.
  const std::string object = "05 00 0C 00 AA BB CC DD EE FF 00 11";  // kept as it is
  std::vector<std::string> parts = {object, entryHex(1, 1, sidHex(kEveryone)), entryHex(2, 1, sidHex(kInteractive)),
                                    entryHex(0, 1, sidHex(kEveryone))};
  store(kAccessPermission, descriptorBytes(8 + 12 + 20 + 20 + 20, parts, sidHex(kAdmins), sidHex(kAdmins)));
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  // The audit entry for INTERACTIVE is removed too, so a match depends on the SID and not on
  // whether the entry allows, denies or audits.
  EXPECT_EQ((std::vector<std::string>{"5:0:AA BB CC DD EE FF 00 11", allowed(kEveryone), allowed(kAdmins)}),
            entries(kAccessPermission))
      << "the denied Everyone entry is the first of that SID and goes; the allowed one stays";
}

// A second run takes out the entry the first appended and appends a new
// one at the end.
TEST_F(AppIdPermission, ASecondRunMovesAdministratorsToTheEnd) {
  storeAllowing(kAccessPermission, {kUsers, kEveryone});
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  ASSERT_EQ((std::vector<std::string>{allowed(kUsers), allowed(kAdmins)}), entries(kAccessPermission));
  // Keeps its own copy of the bytes, because the next grant writes the value again.
  const auto firstRun = *stored(kAccessPermission);
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  EXPECT_EQ(toHex(firstRun), toHex(*stored(kAccessPermission))) << "nothing grows run after run";

  // Someone adds Power Users after Administrators; the next run moves
  // Administrators behind it.
  storeAllowing(kAccessPermission, {kUsers, kAdmins, kPowerUsers});
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  EXPECT_EQ((std::vector<std::string>{allowed(kUsers), allowed(kPowerUsers), allowed(kAdmins)}),
            entries(kAccessPermission));
}

TEST_F(AppIdPermission, AnUnresolvablePrincipalWritesNothing) {
  EXPECT_EQ(winsys::ERROR_NONE_MAPPED,
            SetAppIdPermission(*machine_, kControlServiceAppId, kAccessPermission, "Administratoren", true));
  EXPECT_FALSE(stored(kAccessPermission)) << "no value appears";

  // The same failure with a value in place. Everyone would normally be removed, so unchanged bytes
  // prove that nothing is stored until the principal has been resolved.
  storeAllowing(kAccessPermission, {kEveryone, kUsers});
  const auto before = *stored(kAccessPermission);
  EXPECT_EQ(winsys::ERROR_NONE_MAPPED,
            SetAppIdPermission(*machine_, kControlServiceAppId, kAccessPermission, "Administratoren", true));
  EXPECT_EQ(before, *stored(kAccessPermission)) << "the fixed names' removal is not written either";
}

TEST_F(AppIdPermission, AValueThatIsNoDescriptorIsReportedAndKept) {
  // The four fields after the control word are the offsets of owner, group, SACL and DACL. The
  // last one, at offset 16, holds 0x40 = 64, while the whole value has 22 bytes.
  const std::vector<std::uint8_t> garbage = hex("01 00 04 80 00000000 00000000 00000000 40000000 02 00");
  store(kAccessPermission, garbage);
  EXPECT_EQ(winsys::ERROR_INVALID_SECURITY_DESCR, grantAdministrators());
  EXPECT_EQ(garbage, *stored(kAccessPermission));
  sorvalen::PermissionValue value;
  std::string detail;
  EXPECT_EQ(winsys::ERROR_INVALID_SECURITY_DESCR,
            sorvalen::readPermissionValue(*machine_, kControlServiceAppId, kAccessPermission, &value, &detail));
  EXPECT_EQ("AccessPermission of APPID\\{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}: at offset 16: the DACL's offset 64 "
            "lies outside the 22 bytes after the header",
            detail);
}

TEST_F(AppIdPermission, ANullDaclBecomesAListOfThePrincipal) {
  // The control word 0x8004 says that a DACL is present, but its offset is 0, which means a null
  // DACL and not an empty list. The grant must build a new list to hold its entry.
  store(kAccessPermission, hex("01 00 04 80 00000000 00000000 00000000 00000000"));
  ASSERT_EQ(winsys::ERROR_SUCCESS, grantAdministrators());
  EXPECT_EQ((std::vector<std::string>{allowed(kAdmins)}), entries(kAccessPermission));
}

TEST_F(AppIdPermission, WithoutAllowOnlyTheRemovalRuns) {
  storeAllowing(kAccessPermission, {kEveryone, kUsers});
  EXPECT_EQ(winsys::ERROR_SUCCESS,
            SetAppIdPermission(*machine_, kControlServiceAppId, kAccessPermission, "Users", false));
  // Everyone goes as a fixed name and Users as the principal, and nothing is appended. The value
  // is still written, now with an empty list; entries would give a marker text if the value or the
  // list were missing.
  EXPECT_EQ((std::vector<std::string>{}), entries(kAccessPermission));
}

TEST_F(AppIdPermission, APlainUserCannotOpenTheKey) {
  storeAllowing(kAccessPermission, {kEveryone});
  const auto before = *stored(kAccessPermission);
  // The variable has to be set while the machine is opened and is cleared straight after. machine_
  // was opened earlier and keeps its rights, so it can still read the value back below.
  setenv("WINSYS_PLAIN_USER", "1", 1);
  auto plain = security_test::reopen(dir_.path() / "m");
  unsetenv("WINSYS_PLAIN_USER");
  ASSERT_TRUE(plain);
  EXPECT_EQ(winsys::ERROR_ACCESS_DENIED,
            SetAppIdPermission(*plain, kControlServiceAppId, kAccessPermission, "Administrators", true));
  EXPECT_EQ(before, *stored(kAccessPermission));
}

}  // namespace
