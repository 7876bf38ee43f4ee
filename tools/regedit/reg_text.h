// Character sets of .reg files: the machine's code page for "REGEDIT4"
// files, UTF-16LE with a byte-order mark for "Windows Registry Editor
// Version 5.00" files as Windows writes them (UTF-8 with a mark is read
// too). Inside, text is bytes in the machine's code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace regfile {

std::string codePageCharset(std::uint32_t codePage);  // iconv's name: "CP1252"

// Converts text from one character set to another, for as many pieces as
// needed; nothing when a character does not exist in the target set or the
// input is not valid in its own.
class TextConverter {
 public:
  TextConverter(const std::string& from, const std::string& to);
  ~TextConverter();
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;
  std::optional<std::string> convert(std::string_view text);

 private:
  void* cd_;  // iconv_t; null when iconv knows neither set
};

std::optional<std::string> convertText(std::string_view text, const std::string& from, const std::string& to);

}  // namespace regfile
