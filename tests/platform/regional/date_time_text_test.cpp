// Dates and times in the regional pictures, written and read.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "winsys/regional.h"

namespace winsys {
namespace {

// Writes dates and times through picture strings and reads typed text back into day serials.
// formatDateTimePicture is given its picture, while parseDate, parseTime and parseDateTime take
// field order and separators from the settings passed in. Refused text gives an empty optional, so
// one equality check covers both serials and refusals. The last test joins the two directions by
// parsing what was written.
const double kDay = 46371;                // 15 December 2026, a Tuesday
const double kTime = 50709.0 / 86400.0;   // 14:05:09

// Settings not passed here keep their defaults, the AM/PM designators among them.
RegionalSettings with(std::string shortDate, std::string dateSeparator, std::string longTime = "HH:mm:ss",
                      std::string timeSeparator = ":") {
  RegionalSettings settings;
  settings.shortDateFormat = std::move(shortDate);
  settings.dateSeparator = std::move(dateSeparator);
  settings.longTimeFormat = std::move(longTime);
  settings.timeSeparator = std::move(timeSeparator);
  return settings;
}

struct PictureCase {
  std::string picture;
  CivilDateTime when;
  std::string text;
};

// The number of letters chooses the form: for 2007, yyyy gives 2007, yy gives 07 and y gives 7,
// and MMM or MMMM gives a name instead of a number. With h, hour 0 is written as 12. Quoted text
// is copied as it stands, a doubled quote inside it giving one.
TEST(DateTimeText, PictureLetters) {
  const CivilDateTime afternoon{2026, 12, 15, 14, 5, 9};
  const CivilDateTime morning{2007, 3, 4, 0, 7, 3};
  const PictureCase cases[] = {
      {"MM/dd/yyyy", afternoon, "12/15/2026"},
      {"M/d/yy", morning, "3/4/07"},
      {"d.M.y", morning, "4.3.7"},
      {"dddd, MMMM dd, yyyy", afternoon, "Tuesday, December 15, 2026"},
      {"ddd d MMM yyyy", morning, "Sun 4 Mar 2007"},
      {"HH:mm:ss", afternoon, "14:05:09"},
      {"H:m:s", morning, "0:7:3"},
      {"hh:mm:ss tt", afternoon, "02:05:09 PM"},
      {"h:mm t", morning, "12:07 A"},
      {"'Heure' HH'h'mm", afternoon, "Heure 14h05"},
      {"'It''s' h", afternoon, "It's 2"},
      {"yyyy-MM-dd gg", afternoon, "2026-12-15 A.D."},
  };
  const RegionalSettings settings;
  for (const PictureCase& c : cases) EXPECT_EQ(formatDateTimePicture(settings, c.picture, c.when), c.text) << c.picture;
}

TEST(DateTimeText, DesignatorsComeFromTheSettings) {
  RegionalSettings settings;
  settings.amDesignator = "vorm.";
  settings.pmDesignator = "nachm.";
  EXPECT_EQ(formatDateTimePicture(settings, "h:mm tt", {2026, 1, 1, 9, 30}), "9:30 vorm.");
  EXPECT_EQ(formatDateTimePicture(settings, "h:mm tt", {2026, 1, 1, 12, 0}), "12:00 nachm.");
  // 9:30 in the afternoon is hour 21.5 of 24. The next check shows that PM is read too, although
  // the settings name another designator.
  EXPECT_EQ(parseTime(settings, "9:30 nachm."), (21.5 / 24));
  EXPECT_EQ(parseTime(settings, "9:30 PM"), (21.5 / 24));
}

struct ParseCase {
  std::string text;
  std::optional<double> serial;
};

// A missing year comes from the last argument, here 2026. Extra leading zeros are accepted, but a
// space before a separator is not, and 15/12/2026 is refused rather than read with the day first.
TEST(DateTimeText, DatesInMonthDayYearOrder) {
  const RegionalSettings settings;  // MM/dd/yyyy
  const ParseCase cases[] = {
      {"12/15/2026", kDay},
      {" 12/15/2026 ", kDay},
      {"012/015/02026", kDay},
      {"12/15/26", kDay},
      {"12/15/76", 28109},  // 1976: 50 years back is still inside the window
      {"12/15", kDay},
      {"2/29/2024", 45351},
      {"2/29/2026", std::nullopt},
      {"15/12/2026", std::nullopt},
      {"12-15-2026", std::nullopt},
      {"12/15/2026/1", std::nullopt},
      {"12/", std::nullopt},
      {"/15/2026", std::nullopt},
      {"12 /15/2026", std::nullopt},
      {"12/15/2026 x", std::nullopt},
      {"", std::nullopt},
      {"12/15/1234567890", std::nullopt},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parseDate(settings, c.text, 2026), c.serial) << c.text;
  // Two-digit years: from 50 years back to 49 years ahead of the current year.
  EXPECT_EQ(parseDate(settings, "1/1/76", 2026), parseDate(settings, "1/1/1976", 2026));
  // For 2026 the window is 1976 to 2075. As 1975, 75 would lie 51 years back, so it becomes 2075.
  EXPECT_EQ(parseDate(settings, "1/1/75", 2026), parseDate(settings, "1/1/2075", 2026));
  EXPECT_EQ(parseDate(settings, "1/1/77", 2026), parseDate(settings, "1/1/1977", 2026));
  // A single digit goes through the same window as two digits.
  EXPECT_EQ(parseDate(settings, "1/1/0", 2026), parseDate(settings, "1/1/2000", 2026));
  EXPECT_EQ(parseDate(settings, "1/1/026", 2026), encodeDateTime({26, 1, 1})) << "three digits are a year as written";
}

TEST(DateTimeText, DatesInOtherOrders) {
  EXPECT_EQ(parseDate(with("dd.MM.yyyy", "."), "15.12.2026", 2026), kDay);
  // A separator with no year after it is refused; the next line leaves out both and passes.
  EXPECT_EQ(parseDate(with("dd.MM.yyyy", "."), "15.12.", 2026), std::nullopt);
  EXPECT_EQ(parseDate(with("dd.MM.yyyy", "."), "15.12", 2026), kDay);
  EXPECT_EQ(parseDate(with("yyyy-MM-dd", "-"), "2026-12-15", 2026), kDay);
  EXPECT_EQ(parseDate(with("yyyy-MM-dd", "-"), "12-15", 2026), kDay) << "month and day without the year";
  EXPECT_EQ(parseDate(with("'Day' d/M/yyyy", "/"), "15/12/2026", 2026), kDay) << "quoted letters are no part";
  // The picture asks for a month name, yet the month is read as a number.
  EXPECT_EQ(parseDate(with("d. MMMM yyyy", ". "), "15. 12. 2026", 2026), kDay) << "separators of more than one character";
}

// With a designator the hour must be 1 to 12, so 0:30 AM and 13:00 PM are refused; 12 AM is hour 0
// and 12 PM is hour 12. Minutes and seconds may be left out, but not after a written separator.
TEST(DateTimeText, Times) {
  const RegionalSettings settings;
  const ParseCase cases[] = {
      {"14:05:09", kTime},
      {"14:05", 50700.0 / 86400.0},
      {"14", 14.0 / 24},
      {"0:00:00", 0.0},
      {"23:59:59", 86399.0 / 86400.0},
      {"2:05:09 PM", kTime},
      {"2:05:09pm", kTime},
      {"PM 2:05:09", kTime},
      {"12:00 AM", 0.0},
      {"12:00 PM", 0.5},
      {"0:30 AM", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"24:00:00", std::nullopt},
      {"10:60", std::nullopt},
      {"10:00:60", std::nullopt},
      {"10:", std::nullopt},
      {"10:00:", std::nullopt},
      {"10.00", std::nullopt},
      {"ten", std::nullopt},
      {"", std::nullopt},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parseTime(settings, c.text), c.serial) << c.text;
  EXPECT_EQ(parseTime(with("MM/dd/yyyy", "/", "HH.mm.ss", "."), "14.05.09"), kTime);
  EXPECT_EQ(parseTime(with("MM/dd/yyyy", "/", "HH.mm.ss", "."), "14:05:09"), std::nullopt);
}

// Either part may stand alone, but together the date comes first. Before the epoch the time moves
// the serial away from zero: 29 December 1899 at 06:00 is -1 - 0.25 = -1.25, not -0.75.
TEST(DateTimeText, DateAndTime) {
  const RegionalSettings settings;
  const ParseCase cases[] = {
      {"12/15/2026 14:05:09", kDay + kTime},
      {"12/15/2026   2:05:09 PM", kDay + kTime},
      {"12/15/2026", kDay},
      {"14:05:09", kTime},
      {"12/29/1899 06:00", -1.25},
      {"12/15/2026 25:00", std::nullopt},
      {"12/15/2026 14:05:09 x", std::nullopt},
      {"14:05:09 12/15/2026", std::nullopt},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parseDateTime(settings, c.text, 2026), c.serial) << c.text;
}

TEST(DateTimeText, WhatIsWrittenIsReadBack) {
  const RegionalSettings pictures[] = {with("MM/dd/yyyy", "/"), with("d.M.yyyy", ".", "H:mm:ss"),
                                       with("yyyy-MM-dd", "-", "hh:mm:ss tt"), with("dd/MM/yy", "/", "h.mm.ss tt", ".")};
  // All three years lie between 1976 and 2075, so the two-digit picture reads 99 as 1999 and 30 as
  // 2030. The times 00:00:01 and 12:59:59 both show hour 12 on a 12-hour clock, where only the
  // designator tells them apart.
  const CivilDateTime moments[] = {{2026, 12, 15, 14, 5, 9}, {1999, 1, 2, 0, 0, 1}, {2030, 7, 31, 12, 59, 59}};
  for (const RegionalSettings& settings : pictures) {
    for (const CivilDateTime& when : moments) {
      const std::string text = formatShortDate(settings, when) + " " + formatLongTime(settings, when);
      EXPECT_EQ(parseDateTime(settings, text, 2026), encodeDateTime(when)) << text;
    }
  }
}

}  // namespace
}  // namespace winsys
