/*
 * Stores each text behind its byte count, so the reader goes from one length to the next and a
 * text needs no escaping.
 */
#include "wmi/field_list.h"

#include <charconv>

namespace winsys::wmi {

// The texts "ab", "" and "c:d" become 2:ab0:3:c:d, and an empty list becomes an empty string.
std::string packFields(const std::vector<std::string>& fields) {
  std::string packed;
  for (const auto& field : fields) {
    packed += std::to_string(field.size());
    packed += ':';
    packed += field;
  }
  return packed;
}

std::optional<std::vector<std::string>> unpackFields(std::string_view packed) {
  std::vector<std::string> fields;
  while (!packed.empty()) {
    const std::size_t colon = packed.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::size_t length = 0;
    // The end check refuses a length such as "1x"; a number too large for size_t sets ec.
    const auto [end, ec] = std::from_chars(packed.data(), packed.data() + colon, length);
    if (ec != std::errc() || end != packed.data() + colon) return std::nullopt;
    packed.remove_prefix(colon + 1);
    if (length > packed.size()) return std::nullopt;
    fields.emplace_back(packed.substr(0, length));
    packed.remove_prefix(length);
  }
  return fields;
}

}  // namespace winsys::wmi
