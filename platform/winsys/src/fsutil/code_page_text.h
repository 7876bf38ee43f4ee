// Conversions between a machine's code page and the host's UTF-8 and the
// UTF-16LE of Windows file formats, through iconv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace winsys::fsutil {

// "CP1252" for 1252 and so on; the names iconv knows.
std::string iconvCodePageName(std::uint32_t codePage);

// Nothing when the text does not convert (bytes not in the code page,
// unknown code page).
std::optional<std::string> convertText(std::string_view text, const std::string& from, const std::string& to);

std::optional<std::string> codePageToUtf8(std::string_view text, std::uint32_t codePage);
std::optional<std::string> utf8ToCodePage(std::string_view text, std::uint32_t codePage);
std::optional<std::string> codePageToUtf16le(std::string_view text, std::uint32_t codePage);
std::optional<std::string> utf16leToCodePage(std::string_view text, std::uint32_t codePage);

}  // namespace winsys::fsutil
