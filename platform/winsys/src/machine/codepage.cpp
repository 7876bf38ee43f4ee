#include "machine/codepage.h"
#include "winsys/machine.h"

#include <string>

namespace winsys::machine {
namespace {

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Decodes UTF-8 into code points; invalid bytes stand for themselves so that
// names which are not UTF-8 still compare byte for byte.
std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool valid = extra >= 0;
    if (valid) {
      for (int k = 1; k <= extra; ++k) {
        if (i + static_cast<std::size_t>(k) >= text.size()) {
          valid = false;
          break;
        }
        unsigned char t = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((t & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (t & 0x3F);
      }
    }
    if (!valid) {
      out.push_back(0xDC00 + c);  // a lone byte, kept distinct from real characters
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Upper-case mapping of the letters the Windows code pages carry: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t foldCase(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs: even upper, odd lower, except the ranges 0x139-0x148 and
    // 0x179-0x17E where odd is upper.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 32;                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

}  // namespace

bool equalsIgnoreCaseUtf8(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (foldCase(static_cast<unsigned char>(a[i])) != foldCase(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
  std::u32string x = decodeUtf8(a), y = decodeUtf8(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (foldCase(x[i]) != foldCase(y[i])) return false;
  return true;
}

}  // namespace winsys::machine
