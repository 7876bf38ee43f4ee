// Text at the host boundary: script text is bytes in the machine's
// code page, the terminal and the host file system speak UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

// Code page to UTF-8 and back through iconv. A text that does not convert
// (or a code page iconv does not know) is returned unchanged.
std::string codePageToUtf8(std::uint32_t codePage, std::string_view text);
std::string utf8ToCodePage(std::uint32_t codePage, std::string_view text);

// A Windows path on a drive: a letter and a colon ("C:\\Setup", "d:file").
inline bool isDrivePath(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace tarvex
