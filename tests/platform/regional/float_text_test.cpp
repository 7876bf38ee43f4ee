// Numbers with the regional decimal separator, written and read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "winsys/regional.h"

namespace winsys {
namespace {

// Writes doubles as short decimal text and reads such text back, with the decimal separator taken
// from the settings. formatGeneralFloat rounds to 15 significant digits unless given another
// precision, and parseFloat returns an empty optional for text it refuses. The last test chains
// the two to show that the text stays stable.
RegionalSettings withDecimal(std::string separator) {
  RegionalSettings settings;
  settings.decimalSeparator = std::move(separator);
  return settings;
}

struct FormatCase {
  double value;
  std::string text;
};

// Trailing zeros are dropped, and the size of the value chooses the form. 123456789012345 has 15
// integer digits and stays plain, while 1E15 needs 16 and gets an exponent; at the small end
// 0.00001 stays plain and 0.000001 becomes 1E-6. Rounding to 15 digits also turns 0.1 + 0.2 into
// 0.3.
TEST(FloatText, GeneralFormatWithFifteenDigits) {
  const FormatCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {3.5, "3.5"},
      {-1500.0, "-1500"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1E-6"},
      {-2.5e-7, "-2.5E-7"},
      {1e308, "1E308"},
      {46371.586909722224, "46371.5869097222"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  const RegionalSettings settings;
  for (const FormatCase& c : cases) EXPECT_EQ(formatGeneralFloat(settings, c.value), c.text) << c.value;
}

TEST(FloatText, TheRegionalSeparatorAndOtherPrecisions) {
  EXPECT_EQ(formatGeneralFloat(withDecimal(","), 3.25), "3,25");
  EXPECT_EQ(formatGeneralFloat(withDecimal(","), 1.5e20), "1,5E20");
  EXPECT_EQ(formatGeneralFloat(withDecimal(","), 0.0001), "0,0001");
  EXPECT_EQ(formatGeneralFloat(RegionalSettings{}, 1.0 / 3.0, 7), "0.3333333");
  // The precision also moves the switch to an exponent: eight integer digits do not fit in 7, so
  // 1.2345678 is rounded to 1.234568 and E7 added.
  EXPECT_EQ(formatGeneralFloat(RegionalSettings{}, 12345678.0, 7), "1.234568E7");
}

struct ParseCase {
  std::string text;
  std::optional<double> value;
};

// The whole text must be a number, apart from spaces around it. Digits may be missing on one side
// of the separator but not on both, and 1e400 is refused because it exceeds the range of a double.
// The written forms of infinity and NaN are not read back.
TEST(FloatText, ReadingNumbers) {
  const ParseCase cases[] = {
      {"3.5", 3.5},       {"-3.5", -3.5},     {"+3.5", 3.5},     {"3", 3.0},         {".5", 0.5},
      {"5.", 5.0},        {"1e3", 1000.0},    {"1.5E-3", 0.0015}, {"-1.5e+3", -1500.0}, {" 2.25 ", 2.25},
      {"0.1", 0.1},       {"1e308", 1e308},   {"", std::nullopt}, {".", std::nullopt},  {"-", std::nullopt},
      {"3,5", std::nullopt}, {"1.2.3", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
      {"abc", std::nullopt}, {"1 000", std::nullopt}, {"1e400", std::nullopt}, {"inf", std::nullopt},
      {"nan", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},
  };
  const RegionalSettings settings;
  for (const ParseCase& c : cases) EXPECT_EQ(parseFloat(settings, c.text), c.value) << c.text;
}

TEST(FloatText, ReadingWithAnotherSeparator) {
  const RegionalSettings comma = withDecimal(",");
  EXPECT_EQ(parseFloat(comma, "3,5"), 3.5);
  EXPECT_EQ(parseFloat(comma, "-0,25e2"), -25.0);
  EXPECT_EQ(parseFloat(comma, "3.5"), std::nullopt);
  EXPECT_EQ(parseFloat(withDecimal("::"), "1::5"), 1.5) << "separators of more than one character";
}

TEST(FloatText, FifteenDigitsSurviveTheRoundTrip) {
  const RegionalSettings settings;
  for (double value : {1.0 / 7.0, 123.456, -98765.4321, 6.02214076e23, 1.602176634e-19}) {
    const std::string text = formatGeneralFloat(settings, value);
    const auto back = parseFloat(settings, text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(formatGeneralFloat(settings, *back), text);
    // Fifteen digits do not identify every double, so the value is compared with a tolerance and
    // only the text exactly. Rounding to 15 digits changes a value by at most 5e-15 of its size,
    // inside the 1e-14 allowed.
    EXPECT_NEAR(*back, value, std::fabs(value) * 1e-14) << text;
  }
}

}  // namespace
}  // namespace winsys
