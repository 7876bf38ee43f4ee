// The one iconv wrapper: code pages, UTF-8 and UTF-16LE, failures, the
// substitute character and the end of a double-byte character.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "winsys/text_convert.h"

namespace {

struct ConvertCase {
  const char* name;
  std::uint32_t codePage;
  std::string codePageText;
  std::optional<std::string> utf8;  // nothing: does not convert
};

class CodePageToUtf8Test : public ::testing::TestWithParam<ConvertCase> {};

// The way back is tried just when the first direction is expected to succeed, so a case without
// utf8 tests the failure alone.
TEST_P(CodePageToUtf8Test, ConvertsBothWaysOrFails) {
  const ConvertCase& c = GetParam();
  EXPECT_EQ(winsys::codePageToUtf8(c.codePage, c.codePageText), c.utf8);
  if (c.utf8) {
    EXPECT_EQ(winsys::utf8ToCodePage(c.codePage, *c.utf8), c.codePageText);
  }
}

// The cases cover growth in both directions: 0x80 in 1252 is the euro sign, three bytes in UTF-8,
// while the two bytes 0x83 0x65 in 932 are one character. The unknown page must fail like a bad
// byte does.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageToUtf8Test,
    ::testing::Values(ConvertCase{"Ascii", 1252, "Program Files", "Program Files"},
                      ConvertCase{"Empty", 1252, "", ""},
                      ConvertCase{"WesternAccents", 1252, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
                      ConvertCase{"Cyrillic", 1251, "\xC4\xE0", "\xD0\x94\xD0\xB0"},
                      ConvertCase{"ShiftJis", 932, "\x83\x65", "\xE3\x83\x86"},
                      // 0x81 is unassigned in 1252.
                      ConvertCase{"Unassigned", 1252, "a\x81", std::nullopt},
                      ConvertCase{"UnknownCodePage", 4242, "\xE9", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The first text is valid UTF-8 for a Cyrillic letter that 1252 has no place for.
TEST(TextConvertTest, Utf8ThatIsNotInTheCodePageFails) {
  EXPECT_EQ(winsys::utf8ToCodePage(1252, "\xD0\x94"), std::nullopt);
  EXPECT_EQ(winsys::utf8ToCodePage(1252, "\xFF\xFE"), std::nullopt);  // not UTF-8 at all
}

TEST(TextConvertTest, Utf16leBothWays) {
  const auto wide = winsys::codePageToUtf16le(1252, "A\xE9");
  ASSERT_TRUE(wide);
  // The length of 4 is needed because the text holds zero bytes; without it the string would end
  // after "A".
  EXPECT_EQ(*wide, std::string("A\0\xE9\0", 4));
  EXPECT_EQ(winsys::utf16leToCodePage(1252, *wide), "A\xE9");
}

TEST(TextConvertTest, SubstituteReplacesEachMissingCharacterAndGoesOn) {
  winsys::TextConverter converter("UTF-16LE", "CP1252");
  ASSERT_TRUE(converter.ok());
  // A, CJK U+4E2D, a surrogate pair (U+1F600), B, then a lone high surrogate.
  const std::string in("A\0\x2D\x4E\x3D\xD8\x00\xDE" "B\0\x3D\xD8", 12);
  // The surrogate pair is one character and gives one mark, so the result has three: for the
  // ideograph, the pair and the lone half.
  EXPECT_EQ(converter.convertWithSubstitute(in, '?', 2), "A??B?");
  // Used again, it starts afresh.
  EXPECT_EQ(converter.convert(std::string("C\0", 2)), "C");
}

// Tells a character that is cut off from one that is wrong. 0x83 alone is a lead byte waiting for
// its second byte.
TEST(TextConvertTest, IncompleteDoubleByteCharacterIsTold) {
  winsys::TextConverter converter("CP932", "UTF-32LE");
  ASSERT_TRUE(converter.ok());
  bool incomplete = false;
  EXPECT_EQ(converter.convert("\x83", &incomplete), std::nullopt);
  EXPECT_TRUE(incomplete);
  EXPECT_EQ(converter.convert("\x81\x7F", &incomplete), std::nullopt);  // not a character
  // The flag was true from the call before, so this also proves that a failure of the other kind
  // clears it.
  EXPECT_FALSE(incomplete);
}

// An unknown set does not throw; ok() reports it, and later conversions return nothing.
TEST(TextConvertTest, UnknownSetsAreNotOk) {
  winsys::TextConverter converter("NO-SUCH-SET", "UTF-8");
  EXPECT_FALSE(converter.ok());
  EXPECT_EQ(converter.convert("a"), std::nullopt);
  EXPECT_EQ(converter.convertWithSubstitute("a", '?', 1), std::nullopt);
  EXPECT_FALSE(winsys::isSupportedCodePage(4242));
  EXPECT_TRUE(winsys::isSupportedCodePage(1252));
  EXPECT_EQ(winsys::iconvCharsetName(1252), "CP1252");
  // UTF-8 is the exception to the "CP" plus number pattern.
  EXPECT_EQ(winsys::iconvCharsetName(65001), "UTF-8");
}

}  // namespace
