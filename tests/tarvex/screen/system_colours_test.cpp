// The user's system colours read from the machine's registry
// (HKCU\Control Panel\Colors), as a fresh machine seeds them and as a
// changed, garbled or missing value reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_fixture.h"
#include "screen/colour.h"
#include "screen/system_colours.h"
#include "winsys/registry.h"

namespace tarvex::test {
namespace {

using screen::Colour;
using screen::colourOf;

// Each test gets a machine of its own from FreshMachineTest, so a colour changed or deleted here
// cannot reach the next test. The ASSERTs in the two void helpers return only from the helper; the
// test itself then carries on with the failure recorded.
class SystemColoursTest : public FreshMachineTest {
 protected:
  void setColourText(std::string_view valueName, std::string_view text) {
    winsys::Registry& registry = machine().registry();
    winsys::HKEY raw = 0;
    ASSERT_EQ(registry.createKey(winsys::HKEY_CURRENT_USER, screen::kColoursKey, winsys::REG_OPTION_NON_VOLATILE,
                                 winsys::KEY_WRITE, &raw),
              winsys::ERROR_SUCCESS);
    winsys::RegKey key(registry, raw);
    ASSERT_EQ(registry.setValue(key.get(), valueName, winsys::REG_SZ, winsys::regString(text)), winsys::ERROR_SUCCESS);
  }
  // Opens the key instead of creating it and asserts the deletion, so the named value must already
  // be there, as it is on a freshly seeded machine.
  void deleteColour(std::string_view valueName) {
    winsys::Registry& registry = machine().registry();
    winsys::HKEY raw = 0;
    ASSERT_EQ(registry.openKey(winsys::HKEY_CURRENT_USER, screen::kColoursKey, winsys::KEY_WRITE, &raw),
              winsys::ERROR_SUCCESS);
    winsys::RegKey key(registry, raw);
    ASSERT_EQ(registry.deleteValue(key.get(), valueName), winsys::ERROR_SUCCESS);
  }
  // Builds the table anew from the registry at each call, so a test that changes a value must call
  // this again to see it.
  screen::SystemColourTable read() { return screen::readSystemColours(machine().registry()); }
};

TEST_F(SystemColoursTest, FreshMachineHasEveryColourAsRgbText) {
  winsys::Registry& registry = machine().registry();
  winsys::HKEY raw = 0;
  ASSERT_EQ(registry.openKey(winsys::HKEY_CURRENT_USER, screen::kColoursKey, winsys::KEY_QUERY_VALUE, &raw),
            winsys::ERROR_SUCCESS);
  winsys::RegKey key(registry, raw);
  for (std::size_t i = 0; i < screen::kSystemColourCount; ++i) {
    winsys::RegValue value;
    const std::string_view name = screen::systemColourValueName(i);
    ASSERT_EQ(registry.queryValue(key.get(), name, &value), winsys::ERROR_SUCCESS) << name;
    EXPECT_EQ(value.type, winsys::REG_SZ) << name;
    EXPECT_TRUE(screen::parseRgbText(winsys::regValueAsString(value))) << name;
  }
}

TEST_F(SystemColoursTest, Nt5SchemeOnTheDefaultMachine) {
  const auto colours = read();
  EXPECT_EQ(colours[15], colourOf({212, 208, 200}));  // ButtonFace
  EXPECT_EQ(colours[2], colourOf({10, 36, 106}));     // ActiveTitle
  EXPECT_EQ(colours[24], colourOf({255, 255, 225}));  // InfoWindow
  // A named colour is looked up through the table: clBtnFace comes out as entry 15, the ButtonFace
  // value.
  EXPECT_EQ(screen::paintedColour(*screen::parseColour("clBtnFace"), colours), colourOf({212, 208, 200}));
}

TEST_F(SystemColoursTest, ClassicSchemeOnTheOlderFamily) {
  winsys::InitOptions options;
  options.os = winsys::OsPreset::Win95;
  recreateMachine(options);
  const auto colours = read();
  EXPECT_EQ(colours[15], colourOf({192, 192, 192}));
  EXPECT_EQ(colours[1], colourOf({0, 128, 128}));
  EXPECT_EQ(colours, screen::standardSystemColours());
}

TEST_F(SystemColoursTest, AChangedValueIsReadAfresh) {
  // Parsed once and used for both reads below: the same Colour first paints as 212 208 200 and
  // then as 1 2 3, because only the table has changed.
  const Colour btnFace = *screen::parseColour("clBtnFace");
  EXPECT_EQ(screen::paintedColour(btnFace, read()), colourOf({212, 208, 200}));
  setColourText("ButtonFace", "1 2 3");
  EXPECT_EQ(screen::paintedColour(btnFace, read()), colourOf({1, 2, 3}));
  // The others stay.
  EXPECT_EQ(read()[16], colourOf({128, 128, 128}));
}

// The seeded scheme differs from the standard one, which is what makes the fallback visible:
// ButtonFace is seeded as 212 208 200, while the standard entry 15 is 192 192 192. Entry 2 keeps
// its seeded value, so the fallback works entry by entry and not for the whole table.
TEST_F(SystemColoursTest, GarbledOrMissingValueGivesTheStandardColour) {
  setColourText("ButtonFace", "1 2");
  deleteColour("Background");
  const auto colours = read();
  EXPECT_EQ(colours[15], screen::standardSystemColours()[15]);
  EXPECT_EQ(colours[1], screen::standardSystemColours()[1]);
  EXPECT_EQ(colours[2], colourOf({10, 36, 106}));
}

// An empty `expected` means the text must be rejected. Black is the valid colour 0, so a plain
// number could not tell the two apart.
struct RgbCase {
  std::string text;
  std::optional<Colour> expected;
};
class RgbTextTest : public ::testing::TestWithParam<RgbCase> {};
TEST_P(RgbTextTest, ReadsThreeBytes) { EXPECT_EQ(screen::parseRgbText(GetParam().text), GetParam().expected); }
// Red is the lowest byte: 10, 20 and 30 are 0x0A, 0x14 and 0x1E, giving 0x1E140A. Extra spaces are
// accepted, but a part above 255, a sign, a comma, a trailing letter or a count other than three
// rejects the whole text.
INSTANTIATE_TEST_SUITE_P(Texts, RgbTextTest,
                         ::testing::Values(RgbCase{"1 2 3", 0x030201}, RgbCase{"  10   20  30 ", 0x1E140A},
                                           RgbCase{"255 255 255", 0xFFFFFF}, RgbCase{"0 0 0", 0},
                                           RgbCase{"256 0 0", std::nullopt}, RgbCase{"1 2", std::nullopt},
                                           RgbCase{"1 2 3 4", std::nullopt}, RgbCase{"1,2,3", std::nullopt},
                                           RgbCase{"a b c", std::nullopt}, RgbCase{"", std::nullopt},
                                           RgbCase{"-1 2 3", std::nullopt}, RgbCase{"1 2 3x", std::nullopt}));

}  // namespace
}  // namespace tarvex::test
