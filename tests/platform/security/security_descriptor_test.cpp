// Security descriptors: the self-relative layout byte for byte, the way
// back to the absolute form, the list operations, and bytes that are no
// descriptor.
#include <gtest/gtest.h>

#include "hex_bytes.h"
#include "winsys/security_descriptor.h"

namespace {

using security_test::hex;
using security_test::toHex;
using winsys::Acl;
using winsys::SecurityDescriptor;
using winsys::sidFromText;

// Compares descriptors and access lists with bytes written out by hand, in both directions:
// makeSelfRelative and aclBytes must give exactly those bytes, and readSelfRelative must give back
// an equal descriptor. The list tests check the size accounting that the layout depends on. The
// malformed table feeds broken bytes to the reader and expects an error code, the offset of the
// fault and a piece of its description.
constexpr const char* kUser = "S-1-5-21-1-2-3-1000";
// Revision 1 and a count of 5, the authority in six bytes with the high byte first, then five
// 32-bit numbers with the low byte first: 1000 is 0x3E8, written E8030000. That is 8 + 5 * 4 = 28
// bytes.
constexpr const char* kUserBytes = "01 05 000000000005 15000000 01000000 02000000 03000000 E8030000";
constexpr const char* kEveryoneBytes = "01 01 000000000001 00000000";
// Two numbers, 32 and 544 (0x220), so 16 bytes; the SID for Everyone above has one number and
// takes 12.
constexpr const char* kAdministratorsBytes = "01 02 000000000005 20000000 20020000";

// Owner and group the user, a DACL allowing it mask 1.
SecurityDescriptor userDescriptor() {
  SecurityDescriptor descriptor;
  descriptor.owner = sidFromText(kUser);
  descriptor.group = sidFromText(kUser);
  // List header 8, entry header and mask 8, SID 28: the 44 bytes are filled exactly.
  Acl acl(8 + 8 + 28);
  EXPECT_EQ(winsys::ERROR_SUCCESS, acl.addAccessAllowedAce(1, sidFromText(kUser)));
  descriptor.setDacl(true, acl);
  return descriptor;
}

TEST(SelfRelative, LaysOutDaclThenOwnerThenGroup) {
  // The header holds the offsets of owner, group, SACL and DACL in that order. The DACL follows
  // the 20-byte header at 0x14 and takes 44 bytes, so the owner is at 64 (0x40) and, 28 bytes
  // later, the group at 92 (0x5C). Control 0x8004 means self-relative with a DACL present. Passing
  // the text through hex and toHex evens out its spacing.
  const std::string expected = toHex(hex(std::string("01 00 04 80  40000000 5C000000 00000000 14000000") +
                                         " 02 00 2C00 0100 0000  00 00 2400 01000000 " + kUserBytes + " " +
                                         kUserBytes + " " + kUserBytes));
  EXPECT_EQ(expected, toHex(winsys::makeSelfRelative(userDescriptor())));
}

TEST(SelfRelative, ReadsBackToTheSameAbsoluteDescriptor) {
  const auto bytes = winsys::makeSelfRelative(userDescriptor());
  SecurityDescriptor read;
  winsys::SecurityFormatError error;
  ASSERT_TRUE(winsys::readSelfRelative(bytes, &read, &error)) << error.describe();
  EXPECT_EQ(userDescriptor(), read);
  EXPECT_EQ(0, read.control & winsys::SE_SELF_RELATIVE) << "the absolute form carries no self-relative flag";
  EXPECT_EQ(bytes, winsys::makeSelfRelative(read));
}

TEST(SelfRelative, KeepsSaclAuditAndUnknownEntries) {
  SecurityDescriptor descriptor;
  Acl sacl(8 + 8 + 12);
  winsys::Ace audit;
  audit.type = winsys::SYSTEM_AUDIT_ACE_TYPE;
  audit.flags = 0xC0;  // success and failure
  audit.mask = 0x10000000;
  audit.sid = sidFromText("S-1-1-0");
  ASSERT_EQ(winsys::ERROR_SUCCESS, sacl.addAce(audit));
  descriptor.setSacl(true, sacl);
  // Header 8, the denied entry 8 + 16, and the object entry 12, which is a 4-byte header and 8 raw
  // bytes: 44 in all, with no room to spare.
  Acl dacl(8 + 8 + 16 + 12);
  winsys::Ace objectAce;
  objectAce.type = 5;  // an object entry: kept as its bytes
  objectAce.rest = hex("01020304 05060708");
  ASSERT_EQ(winsys::ERROR_SUCCESS, dacl.addAce(objectAce));
  winsys::Ace denied;
  denied.type = winsys::ACCESS_DENIED_ACE_TYPE;
  denied.mask = 1;
  denied.sid = sidFromText("S-1-5-32-544");
  ASSERT_EQ(winsys::ERROR_SUCCESS, dacl.addAce(denied));
  // Without this the list would be full and the next addAce refused. The object entry is then
  // added at the end, so the expected bytes show the denied entry first.
  ASSERT_EQ(winsys::ERROR_SUCCESS, dacl.deleteAce(0));  // the size stays: room for 12 more bytes
  ASSERT_EQ(winsys::ERROR_SUCCESS, dacl.addAce(objectAce));
  descriptor.setDacl(true, dacl);

  const auto bytes = winsys::makeSelfRelative(descriptor);
  // The SACL starts at 20 (0x14) and takes 28 bytes, so the DACL starts at 48 (0x30). Owner and
  // group are not set and have offset 0. Control 0x8014 adds the SACL's present bit, 0x10.
  EXPECT_EQ(toHex(hex(std::string("01 00 14 80  00000000 00000000 14000000 30000000") +
                      " 02 00 1C00 0100 0000  02 C0 1400 00000010 " + kEveryoneBytes +
                      " 02 00 2C00 0200 0000  01 00 1800 01000000 " + kAdministratorsBytes +
                      " 05 00 0C00 01020304 05060708")),
            toHex(bytes));
  SecurityDescriptor read;
  winsys::SecurityFormatError error;
  ASSERT_TRUE(winsys::readSelfRelative(bytes, &read, &error)) << error.describe();
  EXPECT_EQ(descriptor, read);
}

TEST(Acl, DeletingKeepsTheSizeAndTheRoomIsWrittenAsZeros) {
  // Room for the header, an entry of 20 bytes and one of 24: 52 in all. Deleting the first leaves
  // 32 in use, and the 20 freed bytes are written as zeros at the end while the size field stays
  // 52 (0x34).
  Acl acl(8 + 20 + 24);
  ASSERT_EQ(winsys::ERROR_SUCCESS, acl.addAccessAllowedAce(1, sidFromText("S-1-1-0")));
  ASSERT_EQ(winsys::ERROR_SUCCESS, acl.addAccessAllowedAce(1, sidFromText("S-1-5-32-544")));
  ASSERT_EQ(winsys::ERROR_SUCCESS, acl.deleteAce(0));
  EXPECT_EQ(52u, acl.size());
  EXPECT_EQ(32u, acl.bytesInUse());
  EXPECT_EQ(toHex(hex(std::string("02 00 3400 0100 0000  00 00 1800 01000000 ") + kAdministratorsBytes +
                      " 00000000 00000000 00000000 00000000 00000000")),
            toHex(winsys::aclBytes(acl)));
}

TEST(Acl, RefusesAnEntryWithoutRoomAndChangesNothing) {
  // The first entry fills the list, so the second, also 20 bytes, has no room. Index 1 is then one
  // past the last entry.
  Acl acl(8 + 20);
  ASSERT_EQ(winsys::ERROR_SUCCESS, acl.addAccessAllowedAce(1, sidFromText("S-1-1-0")));
  EXPECT_EQ(winsys::ERROR_ALLOTTED_SPACE_EXCEEDED, acl.addAccessAllowedAce(1, sidFromText("S-1-5-4")));
  EXPECT_EQ(1u, acl.aces().size());
  EXPECT_EQ(winsys::ERROR_INVALID_PARAMETER, acl.deleteAce(1));
}

TEST(SelfRelative, ANullDaclIsPresentWithoutAList) {
  SecurityDescriptor descriptor;
  descriptor.setDacl(true, std::nullopt);
  const auto bytes = winsys::makeSelfRelative(descriptor);
  // The header alone: the DACL's present bit is set in 0x8004 but its offset is 0, and that pair
  // stands for a null DACL.
  EXPECT_EQ("01 00 04 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", toHex(bytes));
  SecurityDescriptor read;
  ASSERT_TRUE(winsys::readSelfRelative(bytes, &read, nullptr));
  EXPECT_TRUE(read.daclPresent());
  EXPECT_FALSE(read.dacl);
}

// offset counts from the start of the whole descriptor, not of the list or entry, and says need
// only be a part of the description.
struct Malformed {
  const char* name;
  std::string bytes;
  winsys::Win32Error code;
  std::size_t offset;
  const char* says;
};

// Revision 1 and control 0x8004, so a case supplies just the four offsets. An offset of 14000000
// is 20, the first byte after the header.
std::string header(const char* offsets) { return std::string("01 00 04 80 ") + offsets; }

class MalformedDescriptor : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedDescriptor, IsRefusedNamingTheFaultAndItsOffset) {
  const Malformed& c = GetParam();
  SecurityDescriptor read;
  // The output starts with an owner, so a read that cleared or partly filled it before failing
  // would show in the last comparison.
  read.owner = sidFromText("S-1-5-18");
  const SecurityDescriptor before = read;
  winsys::SecurityFormatError error;
  ASSERT_FALSE(winsys::readSelfRelative(hex(c.bytes), &read, &error));
  EXPECT_EQ(c.code, error.code);
  EXPECT_EQ(c.offset, error.offset) << error.describe();
  EXPECT_NE(std::string::npos, error.describe().find(c.says)) << error.describe();
  EXPECT_EQ(before, read) << "a refused read leaves the output as it was";
}

// A bad offset is reported at its field in the header (4 for the owner, 16 for the DACL), and a
// bad size at the size field: 22 for a list at 20, 30 for an entry at 28. In SidPastEntry the
// entry is 20 bytes, which leaves 12 after its header and mask. The SID needs 16, and it is
// refused although the buffer does hold them, since the entry sets the limit. In SecondEntryCut
// the first entry ends at 28 + 20 = 48, which is also the end of the list.
INSTANTIATE_TEST_SUITE_P(
    Bytes, MalformedDescriptor,
    testing::Values(
        Malformed{"Empty", "", winsys::ERROR_INVALID_SECURITY_DESCR, 0, "holds 0 bytes"},
        Malformed{"ShortHeader", "01 00 04 80 00000000", winsys::ERROR_INVALID_SECURITY_DESCR, 0, "20-byte header"},
        Malformed{"Revision", "02 00 04 80 00000000 00000000 00000000 00000000", winsys::ERROR_INVALID_SECURITY_DESCR,
                  0, "revision 2"},
        Malformed{"Absolute", "01 00 04 00 00000000 00000000 00000000 00000000", winsys::ERROR_BAD_DESCRIPTOR_FORMAT,
                  2, "not self-relative"},
        Malformed{"OwnerOutside", header("FF000000 00000000 00000000 00000000"),
                  winsys::ERROR_INVALID_SECURITY_DESCR, 4, "owner SID's offset 255"},
        Malformed{"OwnerInHeader", header("04000000 00000000 00000000 00000000") + " 01 01 000000000005 12000000",
                  winsys::ERROR_INVALID_SECURITY_DESCR, 4, "offset 4 lies outside"},
        Malformed{"GroupCut", header("00000000 14000000 00000000 00000000") + " 01 02 000000000005 20000000",
                  winsys::ERROR_INVALID_SID, 20, "needs 16 bytes, 12 remain"},
        Malformed{"DaclOutside", header("00000000 00000000 00000000 20000000"), winsys::ERROR_INVALID_SECURITY_DESCR,
                  16, "DACL's offset 32"},
        Malformed{"DaclHeaderCut", header("00000000 00000000 00000000 14000000") + " 02 00 08 00",
                  winsys::ERROR_INVALID_ACL, 20, "needs 8 bytes for its header, 4 remain"},
        Malformed{"DaclRevision", header("00000000 00000000 00000000 14000000") + " 07 00 0800 0000 0000",
                  winsys::ERROR_INVALID_ACL, 20, "revision 7"},
        Malformed{"DaclSizePastEnd", header("00000000 00000000 00000000 14000000") + " 02 00 4000 0000 0000",
                  winsys::ERROR_INVALID_ACL, 22, "size 64 runs past the end: 8 bytes remain"},
        Malformed{"DaclSizeTooSmall", header("00000000 00000000 00000000 14000000") + " 02 00 0400 0000 0000",
                  winsys::ERROR_INVALID_ACL, 22, "smaller than its 8-byte header"},
        Malformed{"MoreEntriesThanBytes", header("00000000 00000000 00000000 14000000") + " 02 00 0800 0100 0000",
                  winsys::ERROR_INVALID_ACL, 28, "entry 1 of 1 needs a 4-byte header, 0 bytes remain"},
        Malformed{"EntryPastList",
                  header("00000000 00000000 00000000 14000000") + " 02 00 1400 0100 0000 00 00 2000 01000000 " +
                      kEveryoneBytes,
                  winsys::ERROR_INVALID_ACL, 30, "entry 1 claims 32 bytes, 12 remain in the list"},
        Malformed{"EntryTooSmallForSid",
                  header("00000000 00000000 00000000 14000000") + " 02 00 1000 0100 0000 00 00 0800 01000000",
                  winsys::ERROR_INVALID_ACL, 30, "too few for a mask and a SID"},
        Malformed{"EntrySizeBelowHeader",
                  header("00000000 00000000 00000000 14000000") + " 02 00 0C00 0100 0000 05 00 0200",
                  winsys::ERROR_INVALID_ACL, 30, "claims 2 bytes"},
        Malformed{"SidPastEntry",
                  header("00000000 00000000 00000000 14000000") + " 02 00 1C00 0100 0000 00 00 1400 01000000 " +
                      "01 02 000000000005 20000000 20020000",
                  winsys::ERROR_INVALID_SID, 36, "needs 16 bytes, 12 remain"},
        Malformed{"SecondEntryCut",
                  header("00000000 00000000 00000000 14000000") + " 02 00 1C00 0200 0000 00 00 1400 01000000 " +
                      kEveryoneBytes,
                  winsys::ERROR_INVALID_ACL, 48, "entry 2 of 2 needs a 4-byte header"}),
    [](const testing::TestParamInfo<Malformed>& info) { return info.param.name; });

TEST(SelfRelative, AListWithoutItsPresentFlagIsIgnored) {
  // A DACL offset with no SE_DACL_PRESENT: Windows does not look at it.
  SecurityDescriptor read;
  // The offset 255 lies far past these 20 bytes, so the read succeeds only because the offset is
  // not followed.
  ASSERT_TRUE(winsys::readSelfRelative(hex("01 00 00 80 00000000 00000000 00000000 FF000000"), &read, nullptr));
  EXPECT_FALSE(read.daclPresent());
  EXPECT_FALSE(read.dacl);
}

TEST(SelfRelative, ExtraBytesAfterAnEntrysSidAreKept) {
  // The entry claims 24 bytes (0x18): 8 for header and mask, 12 for the SID and 4 left over. With
  // the list's header that makes 32 (0x20).
  const auto bytes = hex(header("00000000 00000000 00000000 14000000") + " 02 00 2000 0100 0000 00 00 1800 01000000 " +
                         kEveryoneBytes + " AABBCCDD");
  SecurityDescriptor read;
  winsys::SecurityFormatError error;
  ASSERT_TRUE(winsys::readSelfRelative(bytes, &read, &error)) << error.describe();
  ASSERT_EQ(1u, read.dacl->aces().size());
  EXPECT_EQ(hex("AABBCCDD"), read.dacl->aces()[0].rest);
  // The leftover bytes must be written back too, or the entry's size and the list's size would
  // change.
  EXPECT_EQ(bytes, winsys::makeSelfRelative(read));
}

}  // namespace
