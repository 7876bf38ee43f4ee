// The date-time serial: days since 30 December 1899, the time as the fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "winsys/regional.h"

namespace winsys {
namespace {

// Turns calendar moments into day serials and back, on both sides of the epoch. The table drives
// both directions, so each row holds encodeDateTime and decodeDateTime to the same pair. The other
// tests cover milliseconds, rounding up to midnight, refused fields and the two ends of the
// calendar.
struct SerialCase {
  CivilDateTime when;
  double serial;
};

// Serials as the Windows automation date functions give them.
const SerialCase kKnown[] = {
    {{1899, 12, 30}, 0.0},
    {{1899, 12, 31}, 1.0},
    {{1900, 1, 1}, 2.0},
    {{1900, 3, 1}, 61.0},  // 1900 was no leap year
    {{2000, 2, 29}, 36585.0},
    {{2026, 12, 15}, 46371.0},
    {{1899, 12, 30, 6, 0, 0}, 0.25},
    {{1899, 12, 30, 18, 0, 0}, 0.75},
    {{1899, 12, 29, 6, 0, 0}, -1.25},
    {{1899, 12, 28, 12, 0, 0}, -2.5},
    {{1, 1, 1}, -693593.0},
    {{9999, 12, 31}, 2958465.0},
};

TEST(DateSerial, KnownSerialsBothWays) {
  for (const SerialCase& c : kKnown) {
    const auto serial = encodeDateTime(c.when);
    ASSERT_TRUE(serial) << c.serial;
    // Exact comparison works because the fractions here are quarters and halves, which a double
    // holds without rounding. Before the epoch the fraction still counts forward from midnight:
    // -1.25 is day -1, 29 December, at 06:00.
    EXPECT_EQ(*serial, c.serial);
    const auto back = decodeDateTime(c.serial);
    ASSERT_TRUE(back) << c.serial;
    EXPECT_EQ(back->year, c.when.year) << c.serial;
    EXPECT_EQ(back->month, c.when.month) << c.serial;
    EXPECT_EQ(back->day, c.when.day) << c.serial;
    EXPECT_EQ(back->hour, c.when.hour) << c.serial;
    EXPECT_EQ(back->minute, c.when.minute) << c.serial;
  }
}

TEST(DateSerial, TimeOfDayToTheMillisecond) {
  const CivilDateTime when{2026, 12, 15, 14, 5, 9, 250};
  const auto serial = encodeDateTime(when);
  ASSERT_TRUE(serial);
  // 14:05:09.250 is 50,709,250 ms after midnight, out of 86,400,000 ms in a day.
  EXPECT_EQ(*serial, 46371.0 + 50709250.0 / 86400000.0);
  const auto back = decodeDateTime(*serial);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hour, 14);
  EXPECT_EQ(back->minute, 5);
  EXPECT_EQ(back->second, 9);
  EXPECT_EQ(back->millisecond, 250);
}

TEST(DateSerial, AFractionThatRoundsToMidnightIsTheNextDay) {
  // The missing 0.0000000001 day is about 0.009 ms, so the time rounds up to 24:00 and must carry
  // into the date instead of showing hour 24.
  for (double serial : {46371.0 + 0.9999999999, -1.9999999999}) {
    const auto when = decodeDateTime(serial);
    ASSERT_TRUE(when) << serial;
    EXPECT_EQ(when->hour, 0) << serial;
    EXPECT_EQ(when->minute, 0) << serial;
    EXPECT_EQ(when->second, 0) << serial;
  }
  EXPECT_EQ(decodeDateTime(46371.9999999999)->day, 16);
  // -1.99999... is 29 December 1899 just before midnight: the next day is the epoch.
  EXPECT_EQ(decodeDateTime(-1.9999999999)->day, 30);
}

TEST(DateSerial, InvalidFieldsAreRefused) {
  const CivilDateTime invalid[] = {
      {2026, 2, 29}, {2026, 13, 1}, {2026, 0, 1}, {2026, 4, 31}, {0, 1, 1}, {10000, 1, 1},
      {2026, 1, 1, 24}, {2026, 1, 1, 0, 60}, {2026, 1, 1, 0, 0, 60}, {2026, 1, 1, 0, 0, 0, 1000}, {2026, 1, 1, -1},
  };
  for (const CivilDateTime& when : invalid)
    EXPECT_FALSE(encodeDateTime(when)) << when.year << "-" << when.month << "-" << when.day << " " << when.hour;
  EXPECT_TRUE(encodeDateTime({2024, 2, 29}));
  EXPECT_TRUE(isValidDate(2000, 2, 29));
  EXPECT_FALSE(isValidDate(1900, 2, 29));
}

TEST(DateSerial, SerialsOutsideTheCalendarAreRefused) {
  // 2958466 would be 1 January 10000, and -693594 the day before 1 January of year 1.
  for (double serial : {2958466.0, -693594.0, 1e300, std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(decodeDateTime(serial)) << serial;
  // Noon on 31 December 9999 still passes: the limit lies at the end of the last day, not at its
  // start.
  EXPECT_TRUE(decodeDateTime(2958465.5));
}

}  // namespace
}  // namespace winsys
