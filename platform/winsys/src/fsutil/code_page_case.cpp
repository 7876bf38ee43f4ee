/*
 * Folds case byte by byte for single-byte code pages and matches names against shell wildcards.
 * All comparisons rest on one folding function, so equality, sort keys and pattern matching agree
 * on which characters are the same. The wildcard match first tries a plain glob, then retries with
 * a shortened pattern for the special endings, and does so just for names without a dot.
 */
#include "fsutil/code_page_case.h"

namespace winsys::fsutil {

unsigned char upperInCodePage(unsigned char c, std::uint32_t codePage) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  // In other code pages the bytes from 0x80 up are compared as they are.
  if (codePage != 1252) return c;
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    // Needs its own case: the rule of subtracting 0x20 would give 0xDF, a different letter.
    case 0xFF: return 0x9F;  // y diaeresis
    case 0xF7: return c;     // division sign has no upper case
    default: break;
  }
  // The accented letters lie 0x20 above their capitals: 0xE9 becomes 0xC9.
  if (c >= 0xE0 && c <= 0xFE) return static_cast<unsigned char>(c - 0x20);
  return c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b, std::uint32_t codePage) {
  // Folding maps one byte to one byte, so texts of different length can never be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperInCodePage(static_cast<unsigned char>(a[i]), codePage) !=
        upperInCodePage(static_cast<unsigned char>(b[i]), codePage)) {
      return false;
    }
  }
  return true;
}

std::string upperCase(std::string_view text, std::uint32_t codePage) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upperInCodePage(static_cast<unsigned char>(c), codePage));
  return out;
}

namespace {

// Plain glob match with * and ?, iterative with one backtrack point.
bool globMatch(std::string_view pattern, std::string_view name, std::uint32_t codePage) {
  // starP is the last star seen and starN the place in the name where its run ends. On a mismatch
  // the star takes one more character and matching resumes behind it. "*ab" on "aab": the star
  // takes nothing, 'b' fails against the second 'a', the star takes the first 'a', and "ab" fits.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so a star in the pattern stays a wildcard even where
    // the name itself holds '*'.
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                upperInCodePage(static_cast<unsigned char>(pattern[p]), codePage) ==
                    upperInCodePage(static_cast<unsigned char>(name[n]), codePage))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up; the match holds if nothing but stars was left in the pattern.
  return p == pattern.size();
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name, std::uint32_t codePage) {
  if (globMatch(pattern, name, codePage)) return true;
  // "name.*" and "*.*" also take names without an extension.
  if (pattern.size() >= 2 && pattern.ends_with(".*") && name.find('.') == std::string_view::npos) {
    // "make.*" on "MAKE" fails as a plain glob for want of a dot, then matches here as "make".
    return globMatch(pattern.substr(0, pattern.size() - 2), name, codePage);
  }
  // "*." takes exactly the names without an extension.
  if (pattern.size() >= 2 && pattern.back() == '.' && pattern != ".." &&
      name.find('.') == std::string_view::npos) {
    // "*." on "README" is retried as "*" and matches.
    return globMatch(pattern.substr(0, pattern.size() - 1), name, codePage);
  }
  return false;
}

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

}  // namespace winsys::fsutil
