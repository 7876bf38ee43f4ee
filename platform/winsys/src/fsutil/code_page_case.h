// Case-insensitive comparison of single-byte text in a machine's code page,
// as Windows compares file, section and key names: ASCII letters, and for
// the Western code page 1252 also its accented letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winsys::fsutil {

unsigned char upperInCodePage(unsigned char c, std::uint32_t codePage);
bool equalsIgnoreCase(std::string_view a, std::string_view b, std::uint32_t codePage);
std::string upperCase(std::string_view text, std::uint32_t codePage);

// The shell's wildcard match of one name: * (any run) and ? (any one
// character), case-insensitive; "*.*" matches every name, a pattern ending
// in ".*" also matches the name without an extension, and one ending in "."
// matches only names without a dot.
bool wildcardMatch(std::string_view pattern, std::string_view name, std::uint32_t codePage);
bool hasWildcard(std::string_view text);

}  // namespace winsys::fsutil
