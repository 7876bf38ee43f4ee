// Text and paths at the host boundary: script text is bytes in the machine's
// code page, the terminal and the host file system speak UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Code page to UTF-8 and back through iconv. A text that does not convert
// (or a code page iconv does not know) is returned unchanged.
std::string codePageToUtf8(std::uint32_t codePage, std::string_view text);
std::string utf8ToCodePage(std::uint32_t codePage, std::string_view text);

// A relative path as a script writes it ("sub\part.scr") appended to a host
// directory, with backslashes as separators. Each name that does not exist
// as written is matched without regard to case, as Windows finds files.
// A Windows path on a drive: a letter and a colon ("C:\\Setup", "d:file").
inline bool isDrivePath(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

std::filesystem::path joinScriptPath(const std::filesystem::path& directory, std::string_view utf8Relative);

// `path` itself when it exists; otherwise the path whose names match the
// existing ones without regard to case (ASCII letters), or `path` unchanged.
std::filesystem::path findIgnoringCase(const std::filesystem::path& path);

}  // namespace tarvex
