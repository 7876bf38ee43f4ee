/*
 * Gives the engine its shared rules for case, blanks and numbers. CaseFold builds a byte table
 * once from the code page, and its comparing and searching methods then look up single bytes, so
 * they work only where one character is one byte. trimBlanks and parseWholeNumber are independent
 * of the code page and keep no state.
 */
#include "engine/text_rules.h"

#include <charconv>
#include <limits>

namespace tarvex {

CaseFold::CaseFold(std::uint32_t codePage) : codePage_(codePage) {
  // Every byte first maps to itself, so digits, signs and letters without a rule below pass
  // unchanged.
  for (int c = 0; c < 256; ++c) table_[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) table_[c] = static_cast<unsigned char>(c - 32);
  // Lower case lies 32 above upper case in these ranges: 0xE9 becomes 0xC9. A skip of -1 matches
  // no byte and leaves nothing out.
  auto shiftRange = [this](int from, int to, int skip) {
    for (int c = from; c <= to; ++c)
      if (c != skip) table_[c] = static_cast<unsigned char>(c - 32);
  };
  switch (codePage) {
    case 1252:
    case 1254:
    case 1257:
      shiftRange(0xE0, 0xFE, 0xF7);  // a-grave .. thorn, without the division sign
      table_[0x9A] = 0x8A;           // s caron
      table_[0x9C] = 0x8C;           // oe
      table_[0x9E] = 0x8E;           // z caron
      table_[0xFF] = 0x9F;           // y diaeresis
      break;
    case 1250:
      shiftRange(0xE0, 0xFE, 0xF7);
      table_[0x9A] = 0x8A;
      table_[0x9C] = 0x8C;
      table_[0x9D] = 0x8D;
      table_[0x9E] = 0x8E;
      table_[0x9F] = 0x8F;
      table_[0xB3] = 0xA3;
      table_[0xB9] = 0xA5;
      table_[0xBE] = 0xBC;
      table_[0xBF] = 0xAF;
      break;
    case 1251:
      shiftRange(0xE0, 0xFF, -1);    // Cyrillic a .. ya
      table_[0xB8] = 0xA8;           // yo
      break;
    default:
      break;  // other code pages: ASCII letters only
  }
}

std::string CaseFold::upper(std::string_view text) const {
  std::string result(text);
  upperInPlace(result);
  return result;
}

void CaseFold::upperInPlace(std::string& text) const {
  for (char& c : text) c = upper(c);
}

bool CaseFold::equals(std::string_view a, std::string_view b) const {
  // Folding maps byte to byte and never changes a length, so texts of different size cannot be
  // equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::size_t CaseFold::find(std::string_view hay, std::string_view needle, std::size_t from) const {
  // An empty needle is found at from itself, as long as that is not past the end.
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  if (hay.size() < needle.size()) return std::string_view::npos;
  const unsigned char first = upper(static_cast<unsigned char>(needle[0]));
  // The last possible start; the size check above keeps this subtraction from wrapping. A from
  // beyond it skips the loop and gives npos.
  const std::size_t last = hay.size() - needle.size();
  for (std::size_t i = from; i <= last; ++i) {
    // Comparing the folded first byte once per position spares the inner loop most of its starts.
    if (upper(static_cast<unsigned char>(hay[i])) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && upper(hay[i + k]) == upper(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string_view trimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::optional<std::int32_t> parseWholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  // The sign comes before the "$", so "-$10" is -16. A second sign fails, because from_chars takes
  // none for an unsigned type.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // Must consume the whole text: "12a" stops early and is refused, as is a number too large for 64
  // bits.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not, and
  // neither is "$FFFFFFFF", which is not read as -1.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  if (magnitude > static_cast<std::uint64_t>(limit)) return std::nullopt;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(value);
}

}  // namespace tarvex
