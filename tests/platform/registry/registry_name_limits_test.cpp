// The longest names the registry takes: 255 characters for a key name, and
// 16,383 for a value name (255 on the 95 family), counted in characters of
// the machine's code page. Longer names are refused and leave nothing.
#include "registry_fixture.h"

namespace winsys::testing {
namespace {

struct LimitCase {
  const char* what;
  std::uint32_t codePage;
  std::size_t maxValueName;  // the identity's bound
  std::string character;     // one character of the code page
  std::size_t keyChars;      // a key name of this many characters
  std::size_t valueChars;    // a value name of this many characters
  bool keyTaken;
  bool valueTaken;
};

std::string repeat(const std::string& character, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += character;
  return text;
}

class NameLimits : public RegistryTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(NameLimits, LongerNamesAreRefusedWithNothingMade) {
  const LimitCase& c = GetParam();
  RegistryIdentity identity = adminIdentity();
  identity.codePage = c.codePage;
  identity.maxValueNameChars = c.maxValueName;
  reg.reset();
  reg = openRegistry(identity);

  // The long name in the middle of a path: nothing of the path is made.
  const std::string keyName = repeat(c.character, c.keyChars);
  HKEY key = 0;
  Win32Error created = reg->createKey(HKEY_CURRENT_USER, "Before\\" + keyName + "\\After", 0, KEY_ALL_ACCESS, &key);
  RegKey closer(*reg, key);
  EXPECT_EQ(created, c.keyTaken ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER) << c.what;
  HKEY before = 0;
  EXPECT_EQ(reg->openKey(HKEY_CURRENT_USER, "Before", KEY_READ, &before), c.keyTaken ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)
      << c.what;
  RegKey beforeCloser(*reg, before);

  HKEY values = create(HKEY_CURRENT_USER, "Values");
  const std::string valueName = repeat(c.character, c.valueChars);
  EXPECT_EQ(reg->setValue(values, valueName, REG_SZ, regString("x")),
            c.valueTaken ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER)
      << c.what;
  std::uint32_t count = 99;
  ASSERT_EQ(reg->queryInfoKey(values, nullptr, &count), ERROR_SUCCESS);
  EXPECT_EQ(count, c.valueTaken ? 1u : 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, NameLimits,
    ::testing::Values(LimitCase{"at the NT bounds", 1252, kMaxValueNameCharsNt, "k", 255, 16383, true, true},
                      LimitCase{"one past the NT bounds", 1252, kMaxValueNameCharsNt, "k", 256, 16384, false, false},
                      LimitCase{"code page letters count once", 1252, kMaxValueNameCharsNt, "\xE9", 255, 300, true, true},
                      LimitCase{"at the 95 family's value bound", 1252, kMaxValueNameChars95, "v", 10, 255, true, true},
                      LimitCase{"past the 95 family's value bound", 1252, kMaxValueNameChars95, "v", 10, 256, true,
                                false},
                      // Shift-JIS: two bytes, one character.
                      LimitCase{"double-byte characters at the bound", 932, kMaxValueNameCharsNt, "\x82\xA0", 255, 1000,
                                true, true},
                      LimitCase{"double-byte characters past the bound", 932, kMaxValueNameChars95, "\x82\xA0", 256,
                                256, false, false}));

}  // namespace
}  // namespace winsys::testing
