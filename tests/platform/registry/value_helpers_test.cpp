// The value helpers and the texts of the Win32 codes.
#include <gtest/gtest.h>

#include <cstring>

#include "winsys/errors.h"
#include "winsys/registry.h"

namespace winsys {
namespace {

// Checks helpers that need no open registry: each parameterised case hands a RegValue to
// regValueAsString and compares the text. The plain tests then pin the bytes the encoders build,
// read them back with the decoders, and look up type names, root names and error texts in both
// known and unknown form.
struct AsString {
  RegValue value;
  std::string expected;
};

class ValueAsString : public ::testing::TestWithParam<AsString> {};

TEST_P(ValueAsString, GivesTheText) { EXPECT_EQ(regValueAsString(GetParam().value), GetParam().expected); }

// A closing NUL is dropped but not required, and REG_MULTI_SZ gives its first string. The
// big-endian bytes 0, 0, 1, 0 read as 256. A REG_DWORD of two bytes is too short for a number, so
// its raw bytes come back as the text.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueAsString,
    ::testing::Values(AsString{{"", REG_SZ, regString("hello")}, "hello"},
                      AsString{{"", REG_EXPAND_SZ, regString("%WINDIR%")}, "%WINDIR%"},
                      AsString{{"", REG_SZ, {'n', 'o', 'n', 'u', 'l'}}, "nonul"},
                      AsString{{"", REG_SZ, {}}, ""},
                      AsString{{"", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}}, "a"},
                      AsString{{"", REG_DWORD, regDword(4000000000u)}, "4000000000"},
                      AsString{{"", REG_DWORD_BIG_ENDIAN, {0, 0, 1, 0}}, "256"},
                      AsString{{"", REG_DWORD, {1, 2}}, std::string("\x01\x02")}));

TEST(ValueHelpers, StringsDwordsAndMultiStrings) {
  EXPECT_EQ(regString("ab"), (std::vector<std::uint8_t>{'a', 'b', 0}));
  EXPECT_EQ(regDword(0x01020304), (std::vector<std::uint8_t>{4, 3, 2, 1}));
  std::vector<std::string> strings{"one", "two"};
  RegValue multi{"m", REG_MULTI_SZ, regMultiString(strings)};
  // "one" and "two" take 4 bytes each with their NULs, and one more NUL ends the list: 4 + 4 + 1 =
  // 9.
  EXPECT_EQ(multi.data.size(), 9u);
  EXPECT_EQ(regMultiStrings(multi), strings);
  std::uint32_t number = 0;
  // The type decides here: nine bytes of REG_MULTI_SZ are not read as a number.
  EXPECT_FALSE(regValueAsDword(multi, &number));
  EXPECT_TRUE(regValueAsDword(RegValue{"d", REG_DWORD, regDword(77)}, &number));
  EXPECT_EQ(number, 77u);
  EXPECT_EQ(regTypeName(REG_EXPAND_SZ), "REG_EXPAND_SZ");
  EXPECT_EQ(regTypeName(0x20), "REG_0x20");
}

TEST(ValueHelpers, PredefinedRootNames) {
  EXPECT_EQ(predefinedKeyFromName("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(predefinedKeyFromName("hklm"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(predefinedKeyFromName("hkey_classes_root"), HKEY_CLASSES_ROOT);
  EXPECT_EQ(predefinedKeyFromName("HKCC"), HKEY_CURRENT_CONFIG);
  // A mere prefix of a root's name does not match; 0 is the answer for no match.
  EXPECT_EQ(predefinedKeyFromName("HKEY_LOCAL"), 0u);
  EXPECT_STREQ(predefinedKeyName(HKEY_DYN_DATA), "HKEY_DYN_DATA");
  EXPECT_EQ(predefinedKeyName(0x1234), nullptr);
}

TEST(Win32ErrorText, KnownAndUnknownCodes) {
  EXPECT_STREQ(win32ErrorText(ERROR_ACCESS_DENIED), "Access is denied.");
  EXPECT_STREQ(win32ErrorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
  EXPECT_STREQ(win32ErrorText(ERROR_NO_MORE_ITEMS), "No more data is available.");
  EXPECT_STREQ(win32ErrorText(ERROR_KEY_DELETED),
               "Illegal operation attempted on a registry key that has been marked for deletion.");
  EXPECT_STREQ(win32ErrorText(4242), "Unknown error 4242.");
}

}  // namespace
}  // namespace winsys
