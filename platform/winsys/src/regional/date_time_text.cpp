// Dates and times as text in the regional pictures, both ways.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "winsys/regional.h"

namespace winsys {
namespace {

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The width is a minimum, filled with zeros: 7 at width 2 is "07", while 12 at width 1 is still
// "12".
std::string number(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// 0 for Sunday; 30 December 1899 was a Saturday.
int weekday(const CivilDateTime& when) {
  CivilDateTime midnight = when;
  midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
  const auto serial = encodeDateTime(midnight);
  // A date that cannot be encoded gives index 0, which keeps the lookup in kDayNames within
  // bounds.
  if (!serial) return 0;
  const auto days = static_cast<std::int64_t>(*serial);
  // The remainder takes the sign of the serial, so 7 is added before the shift of 6 that makes
  // serial 0 a Saturday. Serial 1 gives 14 % 7 = 0, Sunday; serial -1 gives 12 % 7 = 5, Friday.
  return static_cast<int>(((days % 7) + 7 + 6) % 7);
}

std::string field(const RegionalSettings& settings, char letter, std::size_t count, const CivilDateTime& when) {
  const int width = count >= 2 ? 2 : 1;
  switch (letter) {
    case 'd':
      if (count <= 2) return number(when.day, width);
      return count == 3 ? std::string(kDayNames[weekday(when)], 3) : kDayNames[weekday(when)];
    case 'M':
      if (count <= 2) return number(when.month, width);
      // The month indexes the table unchecked here, so the caller must pass 1 to 12.
      return count == 3 ? std::string(kMonthNames[when.month - 1], 3) : kMonthNames[when.month - 1];
    case 'y':
      if (count <= 2) return number(when.year % 100, width);
      return number(when.year, 4);
    case 'g': return "A.D.";
    // Both midnight and noon show as 12, and 13 shows as 1.
    case 'h': return number(when.hour % 12 == 0 ? 12 : when.hour % 12, width);
    case 'H': return number(when.hour, width);
    case 'm': return number(when.minute, width);
    case 's': return number(when.second, width);
    case 't': {
      const std::string& designator = when.hour < 12 ? settings.amDesignator : settings.pmDesignator;
      return count == 1 ? designator.substr(0, 1) : designator;
    }
    default: return std::string(count, letter);
  }
}

// Keep this in step with the cases in field(): a letter listed here alone would be copied to the
// output as it stands.
bool isPictureLetter(char c) {
  return c == 'd' || c == 'M' || c == 'y' || c == 'g' || c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}

// --- reading ---------------------------------------------------------------------

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A cursor over text it does not own, so the text must outlive it. A failed match() leaves the
// position alone, but a failed number() may have moved it; a caller that wants to try another
// reading has to reset().
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  std::size_t position() const { return pos_; }
  void reset(std::size_t pos) { pos_ = pos; }
  void skipBlanks() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= 32) ++pos_;
  }
  // Decimal digits (at most nine); their count in `digits`.
  bool number(int* value, int* digits = nullptr) {
    int count = 0;
    int result = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Nine digits stay within an int, so the sum below cannot overflow; a tenth digit makes the
      // read fail.
      if (++count > 9) return false;
      result = result * 10 + (text_[pos_++] - '0');
    }
    if (count == 0) return false;
    *value = result;
    if (digits) *digits = count;
    return true;
  }
  // `word` at the current position, without regard to the case of ASCII letters.
  bool match(std::string_view word) {
    // An empty word never matches, so an empty separator or designator is not found everywhere.
    // The length test also keeps the loop below inside the text.
    if (word.empty() || text_.size() - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (upperAscii(text_[pos_ + i]) != upperAscii(word[i])) return false;
    pos_ += word.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The order of day, month and year in the short date picture, as the letters
// 'd', 'M' and 'y'; parts the picture leaves out follow in month, day, year order.
std::string dateOrder(std::string_view picture) {
  // "dd/MM/yyyy" gives "dMy"; "MM/yyyy" gives "My" and then the missing 'd', so "Myd".
  std::string order;
  bool quoted = false;
  for (char c : picture) {
    // Letters between quotes are literal text and do not count. A doubled quote flips the flag
    // twice and so changes nothing.
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if ((c == 'd' || c == 'M' || c == 'y') && order.find(c) == std::string::npos) order += c;
  }
  for (char c : {'M', 'd', 'y'})
    if (order.find(c) == std::string::npos) order += c;
  return order;
}

// Places a two-digit year in the hundred years that start 50 before the current one. In 2024 the
// pivot is 1974: 74 becomes 1974, while 73 gives 1973, lies below the pivot and becomes 2073.
int windowedYear(int year, int currentYear) {
  const int pivot = currentYear - 50;
  int full = pivot / 100 * 100 + year;
  if (full < pivot) full += 100;
  return full;
}

// Reads two or three numbers and assigns them by the picture's order. The scanner is left right
// behind the date, so that parseDateTime can go on with a time.
bool scanDate(Scanner& in, const RegionalSettings& settings, int currentYear, double* serial) {
  in.skipBlanks();
  int numbers[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int count = 0;
  if (!in.number(&numbers[0], &digits[0])) return false;
  count = 1;
  while (count < 3 && in.match(settings.dateSeparator)) {
    if (!in.number(&numbers[count], &digits[count])) return false;
    ++count;
  }
  // A lone number is not a date, which lets parseDateTime read "12:30" or "12" as a time instead.
  if (count < 2) return false;

  const std::string order = dateOrder(settings.shortDateFormat);
  CivilDateTime when;
  when.year = currentYear;
  int next = 0;
  for (char part : order) {
    // No number is used up here, so with the order "yMd" the text "5/6" still gives month 5 and
    // day 6.
    if (count == 2 && part == 'y') continue;  // the year left out: this year
    const int value = numbers[next];
    const int written = digits[next];
    ++next;
    if (part == 'd') when.day = value;
    if (part == 'M') when.month = value;
    // The digits written decide, not the value: "05" goes through the window, "0005" is the year
    // 5.
    if (part == 'y') when.year = written <= 2 ? windowedYear(value, currentYear) : value;
  }
  // This also refuses days that do not exist, such as 31 February.
  auto encoded = encodeDateTime(when);
  if (!encoded) return false;
  *serial = *encoded;
  return true;
}

// 0 for the morning designator, 12 for the afternoon's, -1 for neither.
int scanDesignator(Scanner& in, const RegionalSettings& settings) {
  // "AM" and "PM" are accepted beside the regional designators, whatever those are.
  if (in.match(settings.amDesignator) || in.match("AM")) return 0;
  if (in.match(settings.pmDesignator) || in.match("PM")) return 12;
  return -1;
}

bool scanTime(Scanner& in, const RegionalSettings& settings, double* fraction) {
  in.skipBlanks();
  // The designator may stand before or after the time. Once found in front it is not looked for
  // again, so a second one is left over and the callers' finished() test fails.
  int base = scanDesignator(in, settings);
  if (base >= 0) in.skipBlanks();
  CivilDateTime when;
  if (!in.number(&when.hour)) return false;
  if (in.match(settings.timeSeparator)) {
    if (!in.number(&when.minute)) return false;
    if (in.match(settings.timeSeparator) && !in.number(&when.second)) return false;
  }
  in.skipBlanks();
  if (base < 0) base = scanDesignator(in, settings);
  // With a designator the hour must be 1 to 12: 12 AM becomes 0, 12 PM becomes 12 and 5 PM becomes
  // 17. Without one, encodeDateTime checks for 0 to 23.
  if (base >= 0) {
    if (when.hour < 1 || when.hour > 12) return false;
    when.hour = when.hour % 12 + base;
  }
  auto encoded = encodeDateTime(when);  // 30 December 1899: the serial is the fraction alone
  if (!encoded) return false;
  *fraction = *encoded;
  return true;
}

bool finished(Scanner& in) {
  in.skipBlanks();
  return in.atEnd();
}

}  // namespace

std::string formatDateTimePicture(const RegionalSettings& settings, std::string_view picture,
                                  const CivilDateTime& when) {
  std::string text;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '\'') {
      // Quoted text; two quotes inside stand for one.
      ++i;
      // A quote that is never closed takes the rest of the picture as text.
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += picture[i++];
      }
      continue;
    }
    if (!isPictureLetter(c)) {
      text += c;
      ++i;
      continue;
    }
    // A run of one letter is a single field and its length picks the form, so "yyyyMM" splits into
    // "yyyy" and "MM".
    std::size_t count = 1;
    while (i + count < picture.size() && picture[i + count] == c) ++count;
    text += field(settings, c, count, when);
    i += count;
  }
  return text;
}

std::string formatShortDate(const RegionalSettings& settings, const CivilDateTime& when) {
  return formatDateTimePicture(settings, settings.shortDateFormat, when);
}

std::string formatLongTime(const RegionalSettings& settings, const CivilDateTime& when) {
  return formatDateTimePicture(settings, settings.longTimeFormat, when);
}

std::string formatDateTime(const RegionalSettings& settings, const CivilDateTime& when) {
  return formatShortDate(settings, when) + " " + formatLongTime(settings, when);
}

std::optional<double> parseDate(const RegionalSettings& settings, std::string_view text, int currentYear) {
  Scanner in(text);
  double serial = 0;
  if (!scanDate(in, settings, currentYear, &serial) || !finished(in)) return std::nullopt;
  return serial;
}

std::optional<double> parseTime(const RegionalSettings& settings, std::string_view text) {
  Scanner in(text);
  double fraction = 0;
  if (!scanTime(in, settings, &fraction) || !finished(in)) return std::nullopt;
  return fraction;
}

std::optional<double> parseDateTime(const RegionalSettings& settings, std::string_view text, int currentYear) {
  Scanner in(text);
  double date = 0;
  // The date is tried first, alone and then with a time behind it; only if both fail is the whole
  // text read as a time.
  if (scanDate(in, settings, currentYear, &date)) {
    if (finished(in)) return date;
    double time = 0;
    // The date is a whole number here, so its sign tells the side of the epoch, and the time is
    // joined as encodeDateTime does it: day -1 at 06:00 is -1.25.
    if (scanTime(in, settings, &time) && finished(in)) return date < 0 ? date - time : date + time;
  }
  // The failed attempt has moved the scanner, so the time has to start over from the beginning.
  in.reset(0);
  double time = 0;
  if (scanTime(in, settings, &time) && finished(in)) return time;
  return std::nullopt;
}

}  // namespace winsys
