// The date-time serial: days since 30 December 1899, the time of day as the
// fraction, on the proleptic Gregorian calendar.
#include <cmath>
#include <cstdint>

#include "winsys/regional.h"

namespace winsys {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

// Days since 1 January 1970 of a civil date (Gregorian, any year).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // The year is shifted to begin in March, so that a leap day is the last day of its year and
  // needs no case of its own.
  year -= month <= 2;
  // Division truncates toward zero; taking 399 off first makes it round down, so year -1 falls in
  // era -1 as year 399 of that era.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Days since 1 March, from the repeating 31, 30, 31, 30, 31 lengths that make 153 days in five
  // months. 30 December has month index 9: (153 * 9 + 2) / 5 = 275, plus 29 is 304.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void civilFromDays(std::int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year. The last day of
  // an era, 146096, becomes 146096 - 100 + 4 - 1 = 145999, still year 399 and not 400.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2));
}

// The value is -25569. It has to stay above the two limits, which subtract it while they are
// initialised in this order.
const std::int64_t kSerialEpoch = daysFromCivil(1899, 12, 30);
const std::int64_t kFirstSerialDay = daysFromCivil(1, 1, 1) - kSerialEpoch;       // -693593
const std::int64_t kLastSerialDay = daysFromCivil(9999, 12, 31) - kSerialEpoch;   // 2958465

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool isValidDate(int year, int month, int day) {
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int last = kDaysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return day <= last;
}

std::optional<double> encodeDateTime(const CivilDateTime& when) {
  if (!isValidDate(when.year, when.month, when.day)) return std::nullopt;
  if (when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59 || when.second < 0 ||
      when.second > 59 || when.millisecond < 0 || when.millisecond > 999)
    return std::nullopt;
  const auto days = static_cast<double>(
      daysFromCivil(when.year, static_cast<unsigned>(when.month), static_cast<unsigned>(when.day)) - kSerialEpoch);
  // At most 86399999 / 86400000, so the fraction stays below 1 and never changes the whole day. 29
  // December 1899 at 06:00 becomes -1 - 0.25 = -1.25.
  const double time =
      static_cast<double>(((when.hour * 60 + when.minute) * 60 + when.second) * 1000 + when.millisecond) /
      static_cast<double>(kMillisecondsPerDay);
  // Before the epoch the whole part counts days back, the fraction still
  // forward from midnight.
  return days < 0 ? days - time : days + time;
}

std::optional<CivilDateTime> decodeDateTime(double serial) {
  if (!std::isfinite(serial)) return std::nullopt;
  const double whole = std::trunc(serial);
  // The range is checked on the double, because casting a value that does not fit the integer is
  // undefined.
  if (whole < static_cast<double>(kFirstSerialDay) || whole > static_cast<double>(kLastSerialDay))
    return std::nullopt;
  auto days = static_cast<std::int64_t>(whole);
  // The sign is dropped from the fraction: -1.25 gives 0.25, or 21600000 ms, which is 06:00. So
  // -0.25 and 0.25 are the same moment. Rounding absorbs the error of fractions a double cannot
  // hold exactly.
  auto milliseconds = std::llround(std::fabs(serial - whole) * static_cast<double>(kMillisecondsPerDay));
  if (milliseconds >= kMillisecondsPerDay) {
    // Rounded up to the next midnight, which is the next day on either
    // side of the epoch (the fraction counts forward from midnight).
    milliseconds -= kMillisecondsPerDay;
    days += 1;
    // The step to the next day can leave the range checked above, just before midnight at the end
    // of 31 December 9999.
    if (days < kFirstSerialDay || days > kLastSerialDay) return std::nullopt;
  }
  CivilDateTime when;
  civilFromDays(days + kSerialEpoch, &when.year, &when.month, &when.day);
  when.hour = static_cast<int>(milliseconds / 3'600'000);
  when.minute = static_cast<int>(milliseconds / 60'000 % 60);
  when.second = static_cast<int>(milliseconds / 1000 % 60);
  when.millisecond = static_cast<int>(milliseconds % 1000);
  return when;
}

}  // namespace winsys
