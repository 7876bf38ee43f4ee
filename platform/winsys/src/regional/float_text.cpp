// Numbers as text with the regional decimal separator, both ways.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "winsys/regional.h"

namespace winsys {

std::string formatGeneralFloat(const RegionalSettings& settings, double value, int significantDigits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal too, so it loses its sign.
  if (value == 0) return "0";
  // The precision is held to 1 to 17 digits; 17 are enough to tell any two doubles apart, and the
  // result stays well inside the buffer.
  if (significantDigits < 1) significantDigits = 1;
  if (significantDigits > 17) significantDigits = 17;

  // The digits rounded to the precision, and the decimal exponent of the first.
  char scientific[64];
  // Rounding happens before the exponent is read, so a carry is already in it: 9.996 at 3 digits
  // prints as 1.00e+01 and ends as "10".
  std::snprintf(scientific, sizeof scientific, "%.*e", significantDigits - 1, std::fabs(value));
  std::string digits;
  const char* p = scientific;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = value < 0 ? "-" : "";
  // At 15 digits, 0.00001 is still written out, 0.000001 becomes "1E-6" and 10 to the 15th becomes
  // "1E15".
  if (exponent < -5 || exponent >= significantDigits) {
    text += digits[0];
    if (digits.size() > 1) text += settings.decimalSeparator + digits.substr(1);
    text += "E" + std::to_string(exponent);
    return text;
  }
  if (exponent < 0) {
    // Digits "125" with exponent -2 need one zero after the separator: 0.0125.
    text += "0" + settings.decimalSeparator + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    return text;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    // Zeros dropped above are put back before the decimal point: 1200 has digits "12" and four
    // whole places.
    text += digits + std::string(whole - digits.size(), '0');
  } else {
    text += digits.substr(0, whole) + settings.decimalSeparator + digits.substr(whole);
  }
  return text;
}

std::optional<double> parseFloat(const RegionalSettings& settings, std::string_view text) {
  // Rebuilt in the C form that from_chars reads, after checking the shape.
  std::string plain;
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
  std::size_t end = text.size();
  while (end > i && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  text = text.substr(i, end - i);
  i = 0;

  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // A leading plus is dropped, because from_chars does not accept one.
    if (text[i] == '-') plain += '-';
    ++i;
  }
  // Digits on both sides of the separator count together, so ".5" and "5." pass while a lone
  // separator does not.
  std::size_t mantissaDigits = 0;
  // One separator is taken at most; a second one ends the loop and then fails the test that the
  // whole text was used.
  bool separatorSeen = false;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      plain += text[i++];
      ++mantissaDigits;
    } else if (!separatorSeen && !settings.decimalSeparator.empty() &&
               text.substr(i, settings.decimalSeparator.size()) == settings.decimalSeparator) {
      plain += '.';
      i += settings.decimalSeparator.size();
      separatorSeen = true;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    std::size_t exponentDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      plain += text[i++];
      ++exponentDigits;
    }
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto [stop, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A number too large for a double, such as 1E999, is refused here rather than turned into
  // infinity.
  if (error != std::errc() || stop != plain.data() + plain.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace winsys
