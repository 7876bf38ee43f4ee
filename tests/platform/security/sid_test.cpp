// SIDs in text and binary form.
#include <gtest/gtest.h>

#include "hex_bytes.h"
#include "winsys/security_descriptor.h"
#include "winsys/security_id.h"

namespace {

using security_test::hex;
using security_test::toHex;

// Checks the conversions between a SID's text, its winsys::Sid value and its binary form. A good
// row goes through parse, format, length and read, so each form has to give back the others. The
// bad input is split in two: text that parseSid must refuse, and bytes that readSid must refuse
// with a code, an offset and a message. Bytes are written as hex text with spaces between the
// fields.
struct SidCase {
  const char* text;
  const char* bytes;
};

class SidForms : public testing::TestWithParam<SidCase> {};

TEST_P(SidForms, TextAndBytesAgree) {
  const auto sid = winsys::parseSid(GetParam().text);
  ASSERT_TRUE(sid);
  EXPECT_EQ(GetParam().text, winsys::formatSid(*sid));
  EXPECT_EQ(toHex(hex(GetParam().bytes)), toHex(winsys::sidBytes(*sid)));
  EXPECT_EQ(hex(GetParam().bytes).size(), winsys::sidLength(*sid));
  winsys::Sid read;
  winsys::SecurityFormatError error;
  ASSERT_TRUE(winsys::readSid(hex(GetParam().bytes), &read, &error)) << error.describe();
  EXPECT_EQ(*sid, read);
}

// The row for S-1-5-32-544 shows the layout: revision 01, count 02, authority 5 in six big-endian
// bytes, then 32 as 20000000 and 544 (0x220) as 20020000, both little-endian. An authority above
// 32 bits is written in hex in the text form too.
INSTANTIATE_TEST_SUITE_P(
    WellKnown, SidForms,
    testing::Values(SidCase{"S-1-1-0", "01 01 000000000001 00000000"},
                    SidCase{"S-1-5-18", "01 01 000000000005 12000000"},
                    SidCase{"S-1-5-4", "01 01 000000000005 04000000"},
                    SidCase{"S-1-5-32-544", "01 02 000000000005 20000000 20020000"},
                    SidCase{"S-1-5-21-1-2-3-500", "01 05 000000000005 15000000 01000000 02000000 03000000 F4010000"},
                    SidCase{"S-1-5-21-4294967295-2-3", "01 04 000000000005 15000000 FFFFFFFF 02000000 03000000"},
                    SidCase{"S-1-0x123456789ABC-7", "01 01 123456789ABC 07000000"},
                    SidCase{"S-1-0", "01 00 000000000000"}));

TEST(Sid, LowerCaseSIsRead) {
  const auto sid = winsys::parseSid("s-1-5-32-545");
  ASSERT_TRUE(sid);
  EXPECT_EQ("S-1-5-32-545", winsys::formatSid(*sid));
}

class BadSidText : public testing::TestWithParam<const char*> {};

TEST_P(BadSidText, IsRefused) { EXPECT_FALSE(winsys::parseSid(GetParam())) << GetParam(); }

// Some texts are one step past a limit: 4294967296 is 2^32, too big for a subauthority,
// 281474976710656 is 2^48, too big for the six-byte authority, and the long one has 16
// subauthorities.
INSTANTIATE_TEST_SUITE_P(Texts, BadSidText,
                         testing::Values("", "S", "S-", "S-1", "S-2-5-18", "X-1-5-18", "S-1-5-", "S-1--5",
                                         "S-1-5-18-", "S-1-5-4294967296", "S-1-281474976710656",
                                         "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", "S-1-5-+4",
                                         "S-1-5-1a", " S-1-5-18"));

TEST(Sid, FifteenSubauthoritiesAreTheMost) {
  EXPECT_TRUE(winsys::parseSid("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"));
}

struct BadSidBytes {
  const char* bytes;
  std::size_t offset;
  const char* says;
};

class BadBinarySid : public testing::TestWithParam<BadSidBytes> {};

TEST_P(BadBinarySid, NamesTheFaultAndWhere) {
  winsys::Sid sid;
  winsys::SecurityFormatError error;
  ASSERT_FALSE(winsys::readSid(hex(GetParam().bytes), &sid, &error));
  EXPECT_EQ(winsys::ERROR_INVALID_SID, error.code);
  EXPECT_EQ(GetParam().offset, error.offset);
  EXPECT_NE(std::string::npos, error.describe().find(GetParam().says)) << error.describe();
}

// A SID takes 8 bytes plus 4 for each subauthority, so a count of 2 needs 16 bytes while the last
// row has 12. Length faults are reported at offset 0, a bad count at its own byte, offset 1.
INSTANTIATE_TEST_SUITE_P(
    Bytes, BadBinarySid,
    testing::Values(BadSidBytes{"01 01 0000000000", 0, "needs 8 bytes"},
                    BadSidBytes{"02 01 000000000005 12000000", 0, "revision 2"},
                    BadSidBytes{"01 10 000000000005 12000000", 1, "16 subauthorities"},
                    BadSidBytes{"01 02 000000000005 12000000", 0, "needs 16 bytes, 12 remain"}));

}  // namespace
