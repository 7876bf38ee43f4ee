// The user's system colours, as Windows keeps them: the values of
// HKEY_CURRENT_USER\Control Panel\Colors, one "R G B" text per colour.
#pragma once

#include <string_view>

#include "screen/colour.h"
#include "winsys/registry.h"

namespace tarvex::screen {

inline constexpr std::string_view kColoursKey = "Control Panel\\Colors";

// The value name of system colour `index` (0 to 24), in the order of the
// colour numbers: Scrollbar, Background, ActiveTitle, ...
std::string_view systemColourValueName(std::size_t index);

// The colours Windows uses when the user's settings lack one (its standard
// scheme of grey buttons and a navy title bar).
const SystemColourTable& standardSystemColours();

// An "R G B" text (three decimal numbers 0 to 255, separated by blanks) as
// 0x00BBGGRR; nothing for any other text.
std::optional<Colour> parseRgbText(std::string_view text);

// The current user's system colours, read afresh: a value that is missing
// or not an "R G B" text gives the standard colour of that number.
SystemColourTable readSystemColours(winsys::Registry& registry);

}  // namespace tarvex::screen
