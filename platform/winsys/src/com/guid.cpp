/*
 * Converts GUIDs between their braced text form and a 16-byte binary form. The two byte orders
 * differ: text holds every group most significant byte first, while guidToBytes and guidFromBytes
 * store the first three fields least significant byte first. Bytes from one form therefore cannot
 * be passed off as the other without going through a GUID.
 */
#include <cstdio>

#include "winsys/com.h"

namespace winsys::com {

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<GUID> parseGuid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  const std::string_view body = text.substr(1, 36);
  std::uint8_t bytes[16];
  std::size_t out = 0;
  for (std::size_t i = 0; i < body.size();) {
    // Offsets of the four dashes within the body, after groups of 8, 4, 4 and 4 digits.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (body[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hexDigit(body[i]);
    // Reading i + 1 stays inside the body: the groups have even lengths, so the last pair starts
    // at 34 of 36 characters.
    const int lo = hexDigit(body[i + 1]);
    if (hi < 0 || lo < 0 || out >= sizeof bytes) return std::nullopt;
    bytes[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (out != sizeof bytes) return std::nullopt;
  // Text order is big-endian in every group.
  GUID g;
  g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
            bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

std::string formatGuid(const GUID& g) {
  // 38 characters and the terminating NUL.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2,
                g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return text;
}

void guidToBytes(const GUID& g, std::uint8_t out[16]) {
  // For data1 0x00112233 the bytes are 33 22 11 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(g.data1 >> (8 * i));
  out[4] = static_cast<std::uint8_t>(g.data2);
  out[5] = static_cast<std::uint8_t>(g.data2 >> 8);
  out[6] = static_cast<std::uint8_t>(g.data3);
  out[7] = static_cast<std::uint8_t>(g.data3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.data4[i];
}

GUID guidFromBytes(const std::uint8_t in[16]) {
  GUID g;
  // Widening to 32 bits before the shift keeps a high byte of 0x80 or more from overflowing a
  // signed int.
  g.data1 = std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
            (std::uint32_t{in[3]} << 24);
  g.data2 = static_cast<std::uint16_t>(in[4] | (in[5] << 8));
  g.data3 = static_cast<std::uint16_t>(in[6] | (in[7] << 8));
  for (int i = 0; i < 8; ++i) g.data4[i] = in[8 + i];
  return g;
}

}  // namespace winsys::com
