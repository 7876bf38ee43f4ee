// The machine's regional settings for dates, times and numbers, and the
// conversions that follow them: the current user's
// HKEY_CURRENT_USER\Control Panel\International, read as the Windows
// programs of the time read it, and the date-time serial those programs keep
// (days since 30 December 1899, the time of day as the fraction).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "winsys/registry.h"

namespace winsys {

// The pictures use the letters of GetDateFormat and GetTimeFormat: d, dd,
// ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy for dates; h, hh (12-hour),
// H, HH (24-hour), m, mm, s, ss, t, tt for times; text in single quotes and
// every other character stand for themselves.
//
// A machine that says nothing about its regional settings gets the month,
// day, year order and the 24-hour clock the script runner's NOW shows
// ("12/15/2026 14:05:09").
struct RegionalSettings {
  std::string shortDateFormat = "MM/dd/yyyy";  // sShortDate
  std::string dateSeparator = "/";             // sDate
  std::string longTimeFormat = "HH:mm:ss";     // sTimeFormat
  std::string timeSeparator = ":";             // sTime
  std::string amDesignator = "AM";             // s1159
  std::string pmDesignator = "PM";             // s2359
  std::string decimalSeparator = ".";          // sDecimal
};

inline constexpr std::string_view kInternationalKey = "Control Panel\\International";

// The current user's settings from HKEY_CURRENT_USER\Control Panel\International.
// A value that is missing or empty keeps its default; without sShortDate the
// picture is built from iDate (0 month-day-year, 1 day-month-year, 2
// year-month-day) and sDate, and without sTimeFormat (the 95 family has none)
// from iTime (0 12-hour, 1 24-hour), iTLZero and sTime.
RegionalSettings readRegionalSettings(Registry& registry);

// A calendar date and a time of day.
struct CivilDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Years 1 to 9999 of the proleptic Gregorian calendar, as the serial covers.
bool isValidDate(int year, int month, int day);
// The serial of a date and time; nothing when a field is out of its range.
// Before 30 December 1899 the serial is negative and the time of day still
// counts forward from midnight (-1.25 is 29 December 1899, 06:00).
std::optional<double> encodeDateTime(const CivilDateTime& when);
// The date and time a serial stands for, to the millisecond; nothing for a
// serial outside years 1 to 9999, infinite or not a number.
std::optional<CivilDateTime> decodeDateTime(double serial);

// Texts in the short date picture and the long time picture.
std::string formatShortDate(const RegionalSettings& settings, const CivilDateTime& when);
std::string formatLongTime(const RegionalSettings& settings, const CivilDateTime& when);
// The system's date-and-time text: the short date, a blank, the long time.
std::string formatDateTime(const RegionalSettings& settings, const CivilDateTime& when);
// `picture` with the date and time letters of `when` filled in.
std::string formatDateTimePicture(const RegionalSettings& settings, std::string_view picture,
                                  const CivilDateTime& when);

// Reading dates and times as the user types them: numbers separated by the
// date separator in the order of the short date picture (the year may be left
// out: the current year; a year of one or two digits lies within 50 years of
// the current year); hours, minutes and seconds separated by the time
// separator, minutes and seconds optional, with the AM or PM designator (or
// "AM"/"PM") before or after them for the 12-hour clock. Blanks around the
// parts are allowed. Nothing when the text is not such a date or time.
std::optional<double> parseDate(const RegionalSettings& settings, std::string_view text, int currentYear);
std::optional<double> parseTime(const RegionalSettings& settings, std::string_view text);
// A date, a time, or a date followed by blanks and a time.
std::optional<double> parseDateTime(const RegionalSettings& settings, std::string_view text, int currentYear);

// Numbers: general format with `significantDigits` digits (fixed notation
// from 0.00001 up to the digits' reach, scientific "1.5E20" / "1E-7"
// beyond), trailing zeros dropped, the regional decimal separator; "NAN",
// "INF" and "-INF" for the values that are no numbers.
std::string formatGeneralFloat(const RegionalSettings& settings, double value, int significantDigits = 15);
// An optional sign, digits with at most one decimal separator (at least one
// digit), and an optional exponent "E" or "e" with optional sign and digits.
// Nothing for any other text or a number beyond the range of a double.
std::optional<double> parseFloat(const RegionalSettings& settings, std::string_view text);

}  // namespace winsys
