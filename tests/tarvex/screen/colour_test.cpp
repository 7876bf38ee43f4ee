// Colour parameters: the names in any case, the system colour references,
// clNone, decimal and "$" numbers, and the texts that are no colour.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "screen/colour.h"

namespace tarvex::screen {
namespace {

// An expected value of nullopt means the text must be refused; it is not the same as black, which
// is 0.
struct ColourCase {
  std::string name;
  std::string text;
  std::optional<Colour> expected;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourParseTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourParseTest, ReadsTheColourOrNothing) {
  EXPECT_EQ(parseColour(GetParam().text), GetParam().expected) << GetParam().text;
}

// Shared by the three groups below. Names need to be unique only within a group, because the
// group's prefix is part of the full test name.
std::string caseName(const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; }

// Plain colours hold blue, green and red from high byte to low, so clRed is 0x0000FF and clNavy
// 0x800000. System colours are 0x80000000 plus their index: clBtnFace is 15, giving 0x8000000F.
INSTANTIATE_TEST_SUITE_P(
    Names, ColourParseTest,
    ::testing::Values(ColourCase{"Black", "clBlack", 0x000000}, ColourCase{"Maroon", "clMaroon", 0x000080},
                      ColourCase{"Green", "clGreen", 0x008000}, ColourCase{"Olive", "clOlive", 0x008080},
                      ColourCase{"Navy", "clNavy", 0x800000}, ColourCase{"Purple", "clPurple", 0x800080},
                      ColourCase{"Teal", "clTeal", 0x808000}, ColourCase{"Gray", "clGray", 0x808080},
                      ColourCase{"Silver", "clSilver", 0xC0C0C0}, ColourCase{"Red", "clRed", 0x0000FF},
                      ColourCase{"Lime", "clLime", 0x00FF00}, ColourCase{"Yellow", "clYellow", 0x00FFFF},
                      ColourCase{"Blue", "clBlue", 0xFF0000}, ColourCase{"Fuchsia", "clFuchsia", 0xFF00FF},
                      ColourCase{"Aqua", "clAqua", 0xFFFF00}, ColourCase{"White", "clWhite", 0xFFFFFF},
                      ColourCase{"UpperCase", "CLNAVY", 0x800000}, ColourCase{"LowerCase", "clyellow", 0x00FFFF},
                      ColourCase{"ScrollBarIsSystemColour0", "clScrollBar", 0x80000000},
                      ColourCase{"BackgroundIs1", "clBackground", 0x80000001},
                      ColourCase{"WindowIs5", "clWindow", 0x80000005},
                      ColourCase{"BtnFaceIs15", "clbtnface", 0x8000000F},
                      ColourCase{"InactiveCaptionTextIs19", "clInactiveCaptionText", 0x80000013},
                      ColourCase{"DkShadowIs21", "cl3DDkShadow", 0x80000015},
                      ColourCase{"InfoBkIs24", "clInfoBk", 0x80000018}, ColourCase{"None", "clNone", 0x1FFFFFFF}),
    caseName);

// A number can also spell a system reference: $80000005 gives the same value as clWindow. A
// negative decimal wraps, so -1 sets all 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ColourParseTest,
    ::testing::Values(ColourCase{"Decimal", "255", 0xFF}, ColourCase{"DecimalWithPlus", "+16", 16},
                      ColourCase{"HexBlue", "$00FF0000", 0xFF0000}, ColourCase{"HexLowerCase", "$ff", 0xFF},
                      ColourCase{"HexSystemReference", "$80000005", 0x80000005},
                      ColourCase{"MinusOneIsAllBits", "-1", 0xFFFFFFFF},
                      ColourCase{"LargestDecimal", "2147483647", 0x7FFFFFFF}),
    caseName);

// The whole text must fit one form: 12a is not read as 12, and values too large for 32 bits are
// refused instead of being cut down.
INSTANTIATE_TEST_SUITE_P(
    NoColour, ColourParseTest,
    ::testing::Values(ColourCase{"Empty", "", std::nullopt}, ColourCase{"MisspeltName", "clBleu", std::nullopt},
                      ColourCase{"NameWithoutPrefix", "red", std::nullopt},
                      ColourCase{"NameWithBlank", "cl Red", std::nullopt},
                      ColourCase{"DigitsThenLetter", "12a", std::nullopt},
                      ColourCase{"DollarAlone", "$", std::nullopt},
                      ColourCase{"NineHexDigits", "$123456789", std::nullopt},
                      ColourCase{"CStyleHex", "0x10", std::nullopt}, ColourCase{"Fraction", "1.5", std::nullopt},
                      ColourCase{"BeyondThirtyTwoBits", "4294967296", std::nullopt},
                      ColourCase{"DefaultIsNotAName", "clDefault", std::nullopt}),
    caseName);

// Names come back in their mixed-case spelling, and a value without a name gives an empty text.
TEST(ColourNameTest, NamedValuesGiveTheirNames) {
  EXPECT_EQ(colourName(clNavy), "clNavy");
  EXPECT_EQ(colourName(systemColour(15)), "clBtnFace");
  EXPECT_EQ(colourName(clNone), "clNone");
  EXPECT_EQ(colourName(0x123456), "");
}

TEST(PaintedColourTest, SystemColoursAreLookedUpOthersKeepTheirBytes) {
  SystemColourTable system{};
  // Entry i gets i + 1 in each of its three bytes, so entry 0 is 0x010101 and entry 24 is
  // 0x191919. No entry is black, which means a black result below cannot have come from the table.
  for (std::size_t i = 0; i < system.size(); ++i) system[i] = 0x010101 * static_cast<Colour>(i + 1);
  EXPECT_EQ(paintedColour(clNavy, system), clNavy);
  EXPECT_EQ(paintedColour(systemColour(0), system), 0x010101u);
  EXPECT_EQ(paintedColour(systemColour(24), system), 0x191919u);
  // A number beyond the table paints black, as the system's lookup answers.
  EXPECT_EQ(paintedColour(systemColour(25), system), clBlack);
  // The top bit is set, so this counts as a system reference beyond the table and not as white.
  EXPECT_EQ(paintedColour(0xFFFFFFFF, system), clBlack);
  // clNone is 0x1FFFFFFF with the top bit clear, so it is no system reference; its low three bytes
  // are FFFFFF, which paints white.
  EXPECT_EQ(paintedColour(clNone, system), clWhite);
}

// Only the low three bytes are split out. For systemColour(5), 0x80000005, the marker in the top
// byte is dropped and red becomes 5.
TEST(RgbBytesTest, RedIsTheLowByte) {
  EXPECT_EQ(rgbBytes(clRed), (Rgb{255, 0, 0}));
  EXPECT_EQ(rgbBytes(clBlue), (Rgb{0, 0, 255}));
  // The gradient takes a reference's bytes as written.
  EXPECT_EQ(rgbBytes(systemColour(5)), (Rgb{5, 0, 0}));
  // The reverse direction: 1 + 2 * 256 + 3 * 65536 = 0x030201.
  EXPECT_EQ(colourOf({1, 2, 3}), 0x030201u);
}

}  // namespace
}  // namespace tarvex::screen
