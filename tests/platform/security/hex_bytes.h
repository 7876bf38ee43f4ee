// Byte strings written as hex in tests ("01 00 04 80"), blanks ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace security_test {

// Turns hex text into bytes and bytes into one fixed form, upper case with single blanks, so that
// expected and actual bytes compare as readable text.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else continue;
    // -1 means no first digit is waiting. Blanks do not reset it, so "0 1" is one byte, and an odd
    // last digit is dropped.
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return bytes;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

}  // namespace security_test
