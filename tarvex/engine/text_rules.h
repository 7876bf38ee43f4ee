// The text rules every part of the engine shares: what counts as blank, how
// letters compare without regard to case, and how whole numbers are read.
// Script text is bytes in the machine's code page; the case rules follow that
// code page so that a name typed in any case finds its variable, label or
// keyword.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Upper-case mapping of one code page, as a table of 256 bytes.
class CaseFold {
 public:
  // ASCII letters always; the accented letters of the Latin code pages
  // (1250, 1252, 1254, 1257) and the Cyrillic letters of 1251 as well.
  explicit CaseFold(std::uint32_t codePage = 1252);

  unsigned char upper(unsigned char c) const { return table_[c]; }
  char upper(char c) const { return static_cast<char>(table_[static_cast<unsigned char>(c)]); }
  std::string upper(std::string_view text) const;
  void upperInPlace(std::string& text) const;
  bool equals(std::string_view a, std::string_view b) const;
  // Position of the first occurrence of `needle` in `hay` at or after `from`,
  // without regard to case; npos when there is none.
  std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0) const;
  std::uint32_t codePage() const { return codePage_; }

 private:
  std::array<unsigned char, 256> table_{};
  std::uint32_t codePage_;
};

// Characters with a code of 32 or less are blank.
inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
std::string_view trimBlanks(std::string_view text);

// A whole number as the scripts write one: optional sign, then decimal
// digits, or "$" followed by hexadecimal digits. Nothing when the text is not
// such a number or does not fit into 32 signed bits.
std::optional<std::int32_t> parseWholeNumber(std::string_view text);

}  // namespace tarvex
