// Text at the host boundary: the machine keeps text as bytes in its code page,
// the host file system and terminal speak UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace winsys::machine {

// iconv's name for a Windows code page ("CP1252"); the code page is usable
// when iconv converts it both ways.
std::string iconvName(std::uint32_t codePage);
bool isSupportedCodePage(std::uint32_t codePage);

// Conversions; nothing when a character has no equivalent on the other side.
std::optional<std::string> codePageToUtf8(std::uint32_t codePage, std::string_view text);
std::optional<std::string> utf8ToCodePage(std::uint32_t codePage, std::string_view text);

// Compares two UTF-8 names without regard to case, as the Windows file
// systems compare names (simple one-to-one case mapping).
bool equalsIgnoreCaseUtf8(std::string_view a, std::string_view b);

}  // namespace winsys::machine
