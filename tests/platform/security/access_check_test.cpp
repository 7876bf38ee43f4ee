// The access check: the DACL's entries in order for a caller's SIDs.
#include <gtest/gtest.h>

#include <vector>

#include "winsys/security_descriptor.h"

namespace {

using winsys::Ace;
using winsys::Acl;
using winsys::SecurityDescriptor;
using winsys::Sid;
using winsys::sidFromText;

// Builds access lists entry by entry, puts them in a descriptor and asks accessCheck whether a
// caller's SIDs get every desired bit. The table covers how the order of entries, the masks, the
// SIDs and the flags decide the answer. The separate tests cover descriptors without a list and
// entries of a type the check does not evaluate.
Ace entry(std::uint8_t type, std::uint32_t mask, const char* sid, std::uint8_t flags = 0) {
  Ace ace;
  ace.type = type;
  ace.flags = flags;
  ace.mask = mask;
  ace.sid = sidFromText(sid);
  return ace;
}

constexpr std::uint8_t kAllow = winsys::ACCESS_ALLOWED_ACE_TYPE;
constexpr std::uint8_t kDeny = winsys::ACCESS_DENIED_ACE_TYPE;
constexpr std::uint8_t kAudit = winsys::SYSTEM_AUDIT_ACE_TYPE;

// One list, one caller and the expected answer. The name becomes part of the test's name, so it
// must be unique in the table and hold no blanks or punctuation.
struct CheckCase {
  const char* name;
  std::vector<Ace> entries;
  std::vector<const char*> callerSids;
  std::uint32_t desired;
  bool granted;
};

class AccessCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(AccessCheck, WalksTheEntriesInOrder) {
  const CheckCase& c = GetParam();
  // Far more room than any case's entries need, so addAce does not fail for lack of space.
  Acl acl(4096);
  for (const Ace& ace : c.entries) ASSERT_EQ(winsys::ERROR_SUCCESS, acl.addAce(ace));
  SecurityDescriptor descriptor;
  descriptor.setDacl(true, acl);
  std::vector<Sid> sids;
  for (const char* text : c.callerSids) sids.push_back(sidFromText(text));
  EXPECT_EQ(c.granted, winsys::accessCheck(descriptor, sids, c.desired));
}

// The first element is a user and the last the Administrators group; AllowedGroup takes these two
// by index, so their positions matter.
const char* const kAdmin[] = {"S-1-5-21-1-2-3-1000", "S-1-1-0", "S-1-5-4", "S-1-5-32-544"};

// Bits are settled in list order. In BitsAddUpOverEntries the first entry gives 1 and the second
// 2, which together make the desired 3. In DenyAfterPartialGrant bit 1 is granted, but the deny of
// 2 comes before the allow of 2, so the request fails. In AllowFirstWins bit 1 is already granted
// when the deny is reached, so that deny has no effect.
INSTANTIATE_TEST_SUITE_P(
    Lists, AccessCheck,
    testing::Values(
        CheckCase{"EmptyListRefuses", {}, {"S-1-1-0"}, 1, false},
        CheckCase{"AllowedGroup", {entry(kAllow, 1, "S-1-5-32-544")}, {kAdmin[0], kAdmin[3]}, 1, true},
        CheckCase{"OtherGroupOnly", {entry(kAllow, 1, "S-1-5-32-544")}, {"S-1-1-0", "S-1-5-32-545"}, 1, false},
        CheckCase{"DenyFirstWins",
                  {entry(kDeny, 1, "S-1-5-4"), entry(kAllow, 1, "S-1-1-0")},
                  {"S-1-1-0", "S-1-5-4"},
                  1,
                  false},
        CheckCase{"AllowFirstWins",
                  {entry(kAllow, 1, "S-1-1-0"), entry(kDeny, 1, "S-1-5-4")},
                  {"S-1-1-0", "S-1-5-4"},
                  1,
                  true},
        CheckCase{"DenyOfOtherBitDoesNotRefuse",
                  {entry(kDeny, 2, "S-1-1-0"), entry(kAllow, 1, "S-1-1-0")},
                  {"S-1-1-0"},
                  1,
                  true},
        CheckCase{"BitsAddUpOverEntries",
                  {entry(kAllow, 1, "S-1-1-0"), entry(kAllow, 2, "S-1-5-4")},
                  {"S-1-1-0", "S-1-5-4"},
                  3,
                  true},
        CheckCase{"DenyAfterPartialGrant",
                  {entry(kAllow, 1, "S-1-1-0"), entry(kDeny, 2, "S-1-5-4"), entry(kAllow, 2, "S-1-1-0")},
                  {"S-1-1-0", "S-1-5-4"},
                  3,
                  false},
        CheckCase{"MissingBitRefuses", {entry(kAllow, 1, "S-1-1-0")}, {"S-1-1-0"}, 3, false},
        CheckCase{"AuditGrantsNothing", {entry(kAudit, 1, "S-1-1-0")}, {"S-1-1-0"}, 1, false},
        CheckCase{"InheritOnlySkipped",
                  {entry(kAllow, 1, "S-1-1-0", winsys::INHERIT_ONLY_ACE)},
                  {"S-1-1-0"},
                  1,
                  false},
        CheckCase{"InheritOnlyDenySkipped",
                  {entry(kDeny, 1, "S-1-1-0", winsys::INHERIT_ONLY_ACE), entry(kAllow, 1, "S-1-1-0")},
                  {"S-1-1-0"},
                  1,
                  true}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// A missing or null DACL is the opposite of an empty one, which refuses in EmptyListRefuses. The
// caller has no SIDs here, so the grant cannot come from a matching entry.
TEST(AccessCheckLists, NoDaclOrANullDaclGrantsEverything) {
  SecurityDescriptor none;
  EXPECT_TRUE(winsys::accessCheck(none, {}, 1));
  SecurityDescriptor nullDacl;
  nullDacl.setDacl(true, std::nullopt);
  EXPECT_TRUE(winsys::accessCheck(nullDacl, {}, 1));
}

TEST(AccessCheckLists, EntriesOfUnknownTypesAreSkipped) {
  Acl acl(64);
  Ace other;
  other.type = 9;
  // An entry of this type is given as raw bytes after its header, with no mask or SID set. The
  // allowing entry behind it must still be reached.
  other.rest = {1, 2, 3, 4};
  ASSERT_EQ(winsys::ERROR_SUCCESS, acl.addAce(other));
  ASSERT_EQ(winsys::ERROR_SUCCESS, acl.addAccessAllowedAce(1, sidFromText("S-1-1-0")));
  SecurityDescriptor descriptor;
  descriptor.setDacl(true, acl);
  // The span below points at this object and does not own it, so it needs a named variable.
  const Sid everyone = sidFromText("S-1-1-0");
  EXPECT_TRUE(winsys::accessCheck(descriptor, std::span(&everyone, 1), 1));
}

}  // namespace
