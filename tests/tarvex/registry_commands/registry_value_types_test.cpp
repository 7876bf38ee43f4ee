// The script value types under other regional settings, and the pieces of
// the conversions on their own.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry_value_types.h"
#include "registry_fixture.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

constexpr const char* kAcme = "Software\\Acme";
// Ends in a newline so that a case's script can be appended directly; its commands then work on
// Software\Acme under HKCU.
const std::string kOpen = "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\n";
// Counts days with 30 December 1899 as day 0, so 1 January 2026 is 46023 and 348 days later is
// 46371.
const double kDay = 46371;                 // 15 December 2026
// The time is a fraction of a day: 14 * 3600 + 5 * 60 + 9 = 50709 seconds out of 86400. Adding it
// to kDay gives the DATETIME value.
const double kTime = 50709.0 / 86400.0;    // 14:05:09

// One script run under one set of regional settings. When stored is left out the registry is not
// looked at, as in the cases that expect a refusal.
struct RegionalCase {
  std::string name;
  std::map<std::string, std::string> international;  // values of Control Panel\International
  std::string script;
  std::optional<std::string> regvalue;  // nothing: the run must stop with FATAL ERROR and the keyword
  std::optional<Bytes> stored;          // the REG_BINARY bytes of Acme\V afterwards
};

void PrintTo(const RegionalCase& c, std::ostream* out) { *out << c.name; }

// The current user's regional settings, as REG_SZ values of Control Panel\International.
class RegionalSettingsTest : public RegistryScriptTest {
 protected:
  // Must run before the script, since it puts the settings straight into the registry. An empty
  // map writes nothing and leaves the machine's defaults in force.
  void putInternational(const std::map<std::string, std::string>& values) {
    for (const auto& [name, text] : values) {
      Bytes data = bytesOf(text);
      // bytesOf adds no terminator, and a REG_SZ value is stored with its closing zero.
      data.push_back(0);
      put({winsys::HKEY_CURRENT_USER, "Control Panel\\International", name, {winsys::REG_SZ, data}});
    }
  }
};

// Uses WithParamInterface rather than TestWithParam because the fixture already brings in the
// googletest Test base, and a second one would make it ambiguous.
class RegionalCaseTest : public RegionalSettingsTest, public ::testing::WithParamInterface<RegionalCase> {};

TEST_P(RegionalCaseTest, ConvertsInTheUsersFormat) {
  const RegionalCase& c = GetParam();
  putInternational(c.international);
  ScriptRun r = run(kOpen + c.script);
  if (c.regvalue) {
    // The first message box is added to the failure text, since it says why the script stopped;
    // the check for an empty list keeps front() valid.
    EXPECT_EQ(r.status, 0) << (r.ui->boxes.empty() ? "" : r.ui->boxes.front());
    EXPECT_EQ(r.var("REGVALUE"), *c.regvalue);
  } else {
    EXPECT_EQ(r.status, 1);
    // This has to be an ASSERT: the next line indexes the first box, which would be out of range
    // if none had been shown.
    ASSERT_EQ(r.ui->boxes.size(), 1u);
    EXPECT_TRUE(r.ui->boxes[0].starts_with("Tarvex|FATAL ERROR REG_VAL_")) << r.ui->boxes[0];
  }
  // Compares the raw bytes as well as the text, so a write and a read that share the same mistake
  // cannot cancel each other out.
  if (c.stored) {
    EXPECT_EQ(value(winsys::HKEY_CURRENT_USER, kAcme, "V"), (Stored{winsys::REG_BINARY, *c.stored}));
  }
}

// The decimal sign here is a comma, which also separates script parameters, so the German cases
// write it as "\," in the script.
const std::map<std::string, std::string> kGerman = {
    {"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sTimeFormat", "HH:mm:ss"}, {"sTime", ":"}, {"sDecimal", ","}};
const std::map<std::string, std::string> kAmerican = {
    {"sShortDate", "M/d/yyyy"}, {"sDate", "/"}, {"sTimeFormat", "h:mm:ss tt"}, {"s1159", "AM"}, {"s2359", "PM"}};
// Sets no time format, so cases using it rely on the default clock, as NowCase "Iso" does with
// 10:00:00.
const std::map<std::string, std::string> kIso = {{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}};
// The 95 family has no sTimeFormat: the clock comes from iTime and iTLZero.
const std::map<std::string, std::string> kTwelveHourNinetyFive = {
    {"iTime", "0"}, {"iTLZero", "0"}, {"sTime", "."}, {"s1159", "am"}, {"s2359", "pm"}};
// Gives no sShortDate, so the order has to come from iDate; 15/12/2026 could not be read month
// first, as there is no month 15.
const std::map<std::string, std::string> kDayMonthOrder = {{"iDate", "1"}, {"sDate", "/"}};

// Each name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. AmericanDateTimeReadWritesBack writes W, reads it, and feeds the text through
// #REGVALUE into V, whose bytes are then checked. AmericanTwelvePmIsNoon has no read, so its
// REGVALUE is the text as written, "12:00 PM" without seconds, and noon is stored as 0.5. Midnight
// is entered as 0:00:00 but read as 12:00:00 AM.
INSTANTIATE_TEST_SUITE_P(
    Regional, RegionalCaseTest,
    ::testing::Values(
        RegionalCase{"GermanDate", kGerman, "REG_VAL_WRITE,DATE,V,15.12.2026\nREG_VAL_READ,DATE,V", "15.12.2026",
                     doubleLe(kDay)},
        RegionalCase{"GermanDateRefusesSlashes", kGerman, "REG_VAL_WRITE,DATE,V,12/15/2026", std::nullopt},
        RegionalCase{"GermanFloat", kGerman, "REG_VAL_WRITE,FLOAT,V,3\\,5\nREG_VAL_READ,FLOAT,V", "3,5", doubleLe(3.5)},
        RegionalCase{"GermanFloatRefusesThePoint", kGerman, "REG_VAL_WRITE,FLOAT,V,3.5", std::nullopt},
        RegionalCase{"GermanFloatSmall", kGerman, "REG_VAL_WRITE,FLOAT,V,0\\,00025\nREG_VAL_READ,FLOAT,V", "0,00025",
                     doubleLe(0.00025)},
        RegionalCase{"GermanDateTimeIsWrittenAndReadInTheUsersFormat", kGerman,
                     "REG_VAL_WRITE,DATETIME,V,15.12.2026 14:05:09\nREG_VAL_READ,DATETIME,V", "15.12.2026 14:05:09",
                     doubleLe(kDay + kTime)},
        // What a read gives, a write takes back.
        RegionalCase{"AmericanDateTimeReadWritesBack", kAmerican,
                     "REG_VAL_WRITE,DATETIME,W,12/15/2026 2:05:09 PM\nREG_VAL_READ,DATETIME,W\n"
                     "REG_VAL_WRITE,DATETIME,V,#REGVALUE\nREG_VAL_READ,DATETIME,V",
                     "12/15/2026 2:05:09 PM", doubleLe(kDay + kTime)},
        RegionalCase{"AmericanDateWithoutZeros", kAmerican, "REG_VAL_WRITE,DATE,V,12/5/2026\nREG_VAL_READ,DATE,V",
                     "12/5/2026", doubleLe(kDay - 10)},
        RegionalCase{"AmericanTimeInTwelveHours", kAmerican, "REG_VAL_WRITE,TIME,V,2:05:09 PM\nREG_VAL_READ,TIME,V",
                     "2:05:09 PM", doubleLe(kTime)},
        RegionalCase{"AmericanMidnightIsTwelveAm", kAmerican, "REG_VAL_WRITE,TIME,V,0:00:00\nREG_VAL_READ,TIME,V",
                     "12:00:00 AM", doubleLe(0)},
        RegionalCase{"AmericanTwelvePmIsNoon", kAmerican, "REG_VAL_WRITE,TIME,V,12:00 PM", "12:00 PM", doubleLe(0.5)},
        RegionalCase{"AmericanThirteenPmIsFatal", kAmerican, "REG_VAL_WRITE,TIME,V,13:00 PM", std::nullopt},
        RegionalCase{"IsoDate", kIso, "REG_VAL_WRITE,DATE,V,2026-12-15\nREG_VAL_READ,DATE,V", "2026-12-15", doubleLe(kDay)},
        RegionalCase{"NinetyFiveClock", kTwelveHourNinetyFive, "REG_VAL_WRITE,TIME,V,2.05.09 pm\nREG_VAL_READ,TIME,V",
                     "2.05.09 pm", doubleLe(kTime)},
        RegionalCase{"DayMonthOrderFromIDate", kDayMonthOrder, "REG_VAL_WRITE,DATE,V,15/12/2026\nREG_VAL_READ,DATE,V",
                     "15/12/2026", doubleLe(kDay)}),
    [](const ::testing::TestParamInfo<RegionalCase>& info) { return info.param.name; });

// No setting is prepared here: the script itself stores a comma as sDecimal and then writes 0,5 in
// the same run. Settings read once at the start of the run would miss the change, so this fails if
// they are cached.
TEST_F(RegistryScriptTest, ASettingChangedByTheScriptCountsFromTheNextCommand) {
  ScriptRun r = run(
      "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Control Panel\\International\nREG_VAL_WRITE,STRING,sDecimal,\\,\n"
      "REG_KEY_OPEN,Software\\Acme\nREG_VAL_WRITE,FLOAT,V,0\\,5\nREG_VAL_READ,FLOAT,V");
  EXPECT_EQ(r.status, 0) << (r.ui->boxes.empty() ? "" : r.ui->boxes.front());
  EXPECT_EQ(r.var("REGVALUE"), "0,5");
  EXPECT_EQ(value(winsys::HKEY_CURRENT_USER, kAcme, "V"), (Stored{winsys::REG_BINARY, doubleLe(0.5)}));
}

// NOW and DELTA_TIME follow the same settings, so a DATETIME read is in
// the NOW form whatever the user chose.
struct NowCase {
  // Also serves as the generated test's name, so the same uniqueness rule holds as for
  // RegionalCase.
  std::string name;
  std::map<std::string, std::string> international;
  std::string now;        // at the run's start, 15 December 2026 10:00:00
  std::string deltaTime;  // after one second
};

void PrintTo(const NowCase& c, std::ostream* out) { *out << c.name; }

class NowCaseTest : public RegionalSettingsTest, public ::testing::WithParamInterface<NowCase> {};

TEST_P(NowCaseTest, NowAndDeltaTimeInTheUsersFormat) {
  const NowCase& c = GetParam();
  putInternational(c.international);
  // START takes the clock before the delay. TIME,BASE marks the starting point and the later plain
  // TIME sets DELTA_TIME, with DELAY,10 letting one second pass in between.
  ScriptRun r = run("#START,#NOW\nTIME,BASE\nDELAY,10\nTIME");
  EXPECT_EQ(r.status, 0) << (r.ui->boxes.empty() ? "" : r.ui->boxes.front());
  EXPECT_EQ(r.var("START"), c.now);
  EXPECT_EQ(r.var("DELTA_TIME"), c.deltaTime);
}

// DELTA_TIME is formatted like a time of day, so under the American twelve-hour format one elapsed
// second reads as one second past midnight, 12:00:01 AM.
INSTANTIATE_TEST_SUITE_P(Regional, NowCaseTest,
                         ::testing::Values(NowCase{"Default", {}, "12/15/2026 10:00:00", "00:00:01"},
                                           NowCase{"German", kGerman, "15.12.2026 10:00:00", "00:00:01"},
                                           NowCase{"American", kAmerican, "12/15/2026 10:00:00 AM", "12:00:01 AM"},
                                           NowCase{"Iso", kIso, "2026-12-15 10:00:00", "00:00:01"}),
                         [](const ::testing::TestParamInfo<NowCase>& info) { return info.param.name; });

// --- the conversions on their own ----------------------------------------------------------

TEST(ScriptValueTypes, TypeWordsAreTheEightOfTheTable) {
  EXPECT_EQ(scriptValueType("INTEGER"), ScriptValueType::Integer);
  EXPECT_EQ(scriptValueType("BOOLEAN"), ScriptValueType::Boolean);
  EXPECT_EQ(scriptValueType("BINARY"), ScriptValueType::Binary);
  EXPECT_EQ(scriptValueType("STRING"), ScriptValueType::String);
  EXPECT_EQ(scriptValueType("DATE"), ScriptValueType::Date);
  EXPECT_EQ(scriptValueType("DATETIME"), ScriptValueType::DateTime);
  EXPECT_EQ(scriptValueType("TIME"), ScriptValueType::Time);
  EXPECT_EQ(scriptValueType("FLOAT"), ScriptValueType::Float);
  // Words must match exactly: lower case, a trailing blank, an empty text and the registry's own
  // type names are all turned down.
  for (const char* other : {"DWORD", "integer", "SZ", "", "DATE "}) EXPECT_FALSE(scriptValueType(other)) << other;
}

// Negative numbers wrap to 32 bits, so -1 is 0xFFFFFFFF and -$10 is 2^32 - 16 = 0xFFFFFFF0. Hex
// may use the top bit, as $80000000 does, yet decimal 4294967295 is refused although -1 gives the
// same bits.
TEST(ScriptValueTypes, IntegerTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"0", 0u},          {"42", 42u},   {"-1", 0xFFFFFFFFu},  {"+7", 7u},
      {"$ff", 255u},      {"$7FFFFFFF", 0x7FFFFFFFu}, {"$80000000", 0x80000000u}, {"-$10", 0xFFFFFFF0u},
      {"$", std::nullopt}, {"$G", std::nullopt}, {"4294967295", std::nullopt}, {"1.0", std::nullopt},
      {" 1", std::nullopt}, {"0x10", std::nullopt}, {"$123456789", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseIntegerText(c.text), c.value) << c.text;
}

TEST(ScriptValueTypes, EightByteFormIsLittleEndianIeee) {
  // 1.0 has the bits 0x3FF0000000000000, so the sign and exponent bytes come last when the low
  // byte is stored first.
  EXPECT_EQ(doubleBytes(1.0), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(doubleBytes(-2.0), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0xC0}));
  // Exact equality is right here, because the round trip only moves bits and does no arithmetic.
  EXPECT_EQ(doubleFromBytes(doubleBytes(kDay + kTime)), kDay + kTime);
  // Seven and nine bytes sit on either side of the one accepted length, so both a short and an
  // overlong value are covered.
  const std::vector<std::uint8_t> seven(7, 0);
  const std::vector<std::uint8_t> nine(9, 0);
  EXPECT_FALSE(doubleFromBytes(seven));
  EXPECT_FALSE(doubleFromBytes(nine));
}

TEST(ScriptValueTypes, ReadingNeedsTheRightStoredForm) {
  const ValueTextContext context;
  // This and the next value both hold the number 1, but only the little-endian type is accepted as
  // INTEGER; the type is checked as well as the bytes.
  const winsys::RegValue dword{"", winsys::REG_DWORD, {1, 0, 0, 0}};
  const winsys::RegValue bigEndian{"", winsys::REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}};
  // Has the right type but two bytes instead of four, so it must be refused rather than padded.
  const winsys::RegValue shortDword{"", winsys::REG_DWORD, {1, 0}};
  const winsys::RegValue multi{"", winsys::REG_MULTI_SZ, {'a', 0, 0}};
  EXPECT_EQ(textOfStored(ScriptValueType::Integer, &dword, context), "1");
  EXPECT_FALSE(textOfStored(ScriptValueType::Integer, &bigEndian, context));
  EXPECT_FALSE(textOfStored(ScriptValueType::Integer, &shortDword, context));
  EXPECT_FALSE(textOfStored(ScriptValueType::Boolean, &shortDword, context));
  EXPECT_FALSE(textOfStored(ScriptValueType::String, &multi, context));
  EXPECT_FALSE(textOfStored(ScriptValueType::Binary, &dword, context));
  // A null pointer stands for a value that is not there. STRING and BINARY answer with an empty
  // text, which differs from the missing result expected of the other six types below.
  EXPECT_EQ(textOfStored(ScriptValueType::String, nullptr, context), "");
  EXPECT_EQ(textOfStored(ScriptValueType::Binary, nullptr, context), "");
  for (auto type : {ScriptValueType::Integer, ScriptValueType::Boolean, ScriptValueType::Date, ScriptValueType::DateTime,
                    ScriptValueType::Time, ScriptValueType::Float})
    EXPECT_FALSE(textOfStored(type, nullptr, context));
}

}  // namespace
}  // namespace tarvex::test
