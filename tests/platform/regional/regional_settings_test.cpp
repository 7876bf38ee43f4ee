// Reading the current user's regional settings from the registry.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "temp_dir.h"
#include "winsys/regional.h"

namespace winsys {
namespace {

// Reads regional settings from a registry that lives in a temporary directory made for each test.
// A test stores values under kInternationalKey with set, calls readRegionalSettings and compares
// the result with the defaults or with what it stored. SetUp and TearDown open and discard the
// registry, and one test calls them itself to start afresh for each row.
class RegionalSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<halvane::test::TempDir>("regional");
    Win32Error error = ERROR_SUCCESS;
    registry_ = Registry::open(dir_->path() / "registry.db", RegistryIdentity{"S-1-5-21-1-2-3-1000", true, 1252}, &error);
    ASSERT_TRUE(registry_) << win32ErrorText(error);
  }
  void TearDown() override {
    // The registry is closed before the directory that holds its file is removed.
    registry_.reset();
    dir_.reset();
  }
  // May be called more than once in a test: createKey opens a key that already exists, so later
  // values join the earlier ones. All values of one call get the same type.
  void set(const std::map<std::string, std::string>& values, std::uint32_t type = REG_SZ) {
    HKEY raw = 0;
    ASSERT_EQ(registry_->createKey(HKEY_CURRENT_USER, kInternationalKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw),
              ERROR_SUCCESS);
    RegKey key(*registry_, raw);
    for (const auto& [name, text] : values)
      ASSERT_EQ(registry_->setValue(key.get(), name, type, regString(text)), ERROR_SUCCESS);
  }

  std::unique_ptr<halvane::test::TempDir> dir_;
  std::unique_ptr<Registry> registry_;
};

TEST_F(RegionalSettingsTest, WithoutTheKeyTheDefaultsMatchTheRunnersNowForm) {
  const RegionalSettings settings = readRegionalSettings(*registry_);
  EXPECT_EQ(settings.shortDateFormat, "MM/dd/yyyy");
  EXPECT_EQ(settings.dateSeparator, "/");
  EXPECT_EQ(settings.longTimeFormat, "HH:mm:ss");
  EXPECT_EQ(settings.timeSeparator, ":");
  EXPECT_EQ(settings.amDesignator, "AM");
  EXPECT_EQ(settings.pmDesignator, "PM");
  EXPECT_EQ(settings.decimalSeparator, ".");
  const CivilDateTime when{2026, 12, 15, 14, 5, 9};
  EXPECT_EQ(formatShortDate(settings, when) + " " + formatLongTime(settings, when), "12/15/2026 14:05:09");
}

// The key exists here, but holds only a value that none of the checked settings is taken from.
TEST_F(RegionalSettingsTest, AnEmptyKeyKeepsTheDefaults) {
  set({{"Locale", "00000409"}});
  const RegionalSettings settings = readRegionalSettings(*registry_);
  EXPECT_EQ(settings.shortDateFormat, "MM/dd/yyyy");
  EXPECT_EQ(settings.longTimeFormat, "HH:mm:ss");
}

TEST_F(RegionalSettingsTest, TheNamedValuesAreTaken) {
  set({{"sShortDate", "dd.MM.yy"}, {"sDate", "."}, {"sTimeFormat", "hh:mm:ss tt"}, {"sTime", ":"},
       {"s1159", "vorm."}, {"s2359", "nachm."}, {"sDecimal", ","}});
  const RegionalSettings settings = readRegionalSettings(*registry_);
  EXPECT_EQ(settings.shortDateFormat, "dd.MM.yy");
  EXPECT_EQ(settings.dateSeparator, ".");
  EXPECT_EQ(settings.longTimeFormat, "hh:mm:ss tt");
  EXPECT_EQ(settings.amDesignator, "vorm.");
  EXPECT_EQ(settings.pmDesignator, "nachm.");
  EXPECT_EQ(settings.decimalSeparator, ",");
}

// A stored value replaces a default only if it is text and not empty. The separator is stored as
// REG_BINARY, so it is ignored even though its bytes come from regString.
TEST_F(RegionalSettingsTest, EmptyOrNonTextValuesKeepTheDefaults) {
  set({{"sShortDate", ""}, {"sDecimal", ""}});
  set({{"sDate", "-"}}, REG_BINARY);
  const RegionalSettings settings = readRegionalSettings(*registry_);
  EXPECT_EQ(settings.shortDateFormat, "MM/dd/yyyy");
  EXPECT_EQ(settings.dateSeparator, "/");
  EXPECT_EQ(settings.decimalSeparator, ".");
}

struct FallbackCase {
  std::map<std::string, std::string> values;
  std::string shortDate;
  std::string longTime;
};

// iDate puts the month (0), day (1) or year (2) first, iTime chooses the 12-hour (0) or 24-hour
// (1) clock, and iTLZero 0 drops the leading zero of the hour. Whatever a row leaves out falls
// back to its default, so sDate alone gives MM.dd.yyyy.
TEST_F(RegionalSettingsTest, WithoutPicturesTheOrderAndClockValuesBuildThem) {
  const FallbackCase cases[] = {
      {{{"iDate", "0"}, {"sDate", "-"}}, "MM-dd-yyyy", "HH:mm:ss"},
      {{{"iDate", "1"}, {"sDate", "."}}, "dd.MM.yyyy", "HH:mm:ss"},
      {{{"iDate", "2"}}, "yyyy/MM/dd", "HH:mm:ss"},
      {{{"sDate", "."}}, "MM.dd.yyyy", "HH:mm:ss"},
      {{{"iTime", "0"}, {"iTLZero", "0"}}, "MM/dd/yyyy", "h:mm:ss tt"},
      {{{"iTime", "0"}, {"iTLZero", "1"}, {"sTime", "."}}, "MM/dd/yyyy", "hh.mm.ss tt"},
      {{{"iTime", "1"}, {"iTLZero", "0"}}, "MM/dd/yyyy", "H:mm:ss"},
      {{{"iTime", "1"}}, "MM/dd/yyyy", "HH:mm:ss"},
  };
  for (const FallbackCase& c : cases) {
    // Each row needs an empty registry, or an iDate stored by an earlier row would still shape the
    // later ones. The framework has already run SetUp, so the open registry is torn down first.
    TearDown();
    SetUp();
    set(c.values);
    const RegionalSettings settings = readRegionalSettings(*registry_);
    EXPECT_EQ(settings.shortDateFormat, c.shortDate) << c.values.begin()->first;
    EXPECT_EQ(settings.longTimeFormat, c.longTime) << c.values.begin()->first;
  }
}

}  // namespace
}  // namespace winsys
