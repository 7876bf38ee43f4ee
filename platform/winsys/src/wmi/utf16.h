// COM strings (UTF-16) to the UTF-8 the repository keeps, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winsys::wmi {

// Nothing for an unpaired surrogate. A null pointer reads as empty.
std::optional<std::string> utf16ToUtf8(const char16_t* text);
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace winsys::wmi
