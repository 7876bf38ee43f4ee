/*
 * Converts SIDs between their text form, the Sid structure and the binary layout. parseSid()
 * refuses malformed text by returning nothing, and sidFromText() turns that refusal into an
 * exception for callers that expect valid text. sidLength() must agree with what appendSidBytes()
 * writes, because sizes and offsets of access entries are computed from it.
 */
#include <charconv>
#include <stdexcept>

#include "winsys/security_id.h"

namespace winsys {
namespace {

bool parseNumber(std::string_view text, int base, std::uint64_t* value) {
  if (text.empty()) return false;
  // The whole text must be used up, so "12x" is refused, as is a number too large for 64 bits.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<Sid> parseSid(std::string_view text) {
  if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 2;
  while (true) {
    const std::size_t dash = text.find('-', start);
    // Empty parts are kept, so that "S-1--5" fails in parseNumber() and is not read as "S-1-5".
    parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // The first two parts are the revision and the authority. Checking for them first keeps the
  // subtraction from wrapping.
  if (parts.size() < 2 || parts.size() - 2 > kSidMaxSubAuthorities) return std::nullopt;
  Sid sid;
  std::uint64_t number = 0;
  if (!parseNumber(parts[0], 10, &number) || number != kSidRevision) return std::nullopt;
  sid.revision = kSidRevision;
  const std::string_view authority = parts[1];
  const bool hex = authority.size() > 2 && authority[0] == '0' && (authority[1] == 'x' || authority[1] == 'X');
  // The authority has six bytes in the binary form, hence the limit of 48 bits.
  if (!parseNumber(hex ? authority.substr(2) : authority, hex ? 16 : 10, &number) || number >= (1ull << 48))
    return std::nullopt;
  sid.authority = number;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (!parseNumber(parts[i], 10, &number) || number > 0xFFFFFFFFull) return std::nullopt;
    sid.subAuthorities.push_back(static_cast<std::uint32_t>(number));
  }
  return sid;
}

std::string formatSid(const Sid& sid) {
  std::string text = "S-" + std::to_string(sid.revision) + "-";
  // An authority that does not fit 32 bits is written as twelve hex digits: 2^32 becomes
  // 0x000100000000. parseSid() reads both forms.
  if (sid.authority >= (1ull << 32)) {
    char buffer[20];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, sid.authority, 16);
    std::string digits(buffer, result.ptr);
    for (char& c : digits) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    text += "0x" + std::string(12 - std::min<std::size_t>(12, digits.size()), '0') + digits;
  } else {
    text += std::to_string(sid.authority);
  }
  for (std::uint32_t part : sid.subAuthorities) text += "-" + std::to_string(part);
  return text;
}

Sid sidFromText(std::string_view text) {
  auto sid = parseSid(text);
  if (!sid) throw std::invalid_argument("not a SID: " + std::string(text));
  return *sid;
}

std::size_t sidLength(const Sid& sid) { return 8 + 4 * sid.subAuthorities.size(); }

void appendSidBytes(const Sid& sid, std::vector<std::uint8_t>* out) {
  out->push_back(sid.revision);
  out->push_back(static_cast<std::uint8_t>(sid.subAuthorities.size()));
  // The authority goes out high byte first, the subauthorities low byte first. S-1-5-32-544
  // becomes 01 02, 00 00 00 00 00 05, 20 00 00 00, 20 02 00 00.
  for (int shift = 40; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(sid.authority >> shift));
  for (std::uint32_t part : sid.subAuthorities)
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<std::uint8_t>(part >> shift));
}

std::vector<std::uint8_t> sidBytes(const Sid& sid) {
  std::vector<std::uint8_t> bytes;
  appendSidBytes(sid, &bytes);
  return bytes;
}

}  // namespace winsys
