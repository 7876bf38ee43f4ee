// Case folding of key and value names. Names are bytes in the machine's code
// page; two names are the same name when their folded forms are equal, and
// subkeys enumerate in the order of their folded forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace winsys::registry_detail {

class NameFolder {
 public:
  // Builds the table for a code page: ASCII letters always, and the code
  // page's other letters through their Unicode upper case when iconv knows
  // the code page.
  explicit NameFolder(std::uint32_t codePage);
  std::string fold(std::string_view name) const;
  // The number of characters in `name` (a double-byte character counts once).
  std::size_t length(std::string_view name) const;

 private:
  std::array<unsigned char, 256> upper_{};
  // Lead bytes of a double-byte code page (932, 936, 949, 950): the byte
  // after one is the second half of a character and is never folded.
  std::array<bool, 256> leadByte_{};
};

}  // namespace winsys::registry_detail
