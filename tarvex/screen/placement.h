// Where a block (the banner, a picture, a timed message window) goes on the
// screen for a position word.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "screen/geometry.h"

namespace tarvex::screen {

enum class ScreenPosition { Center, TopLeft, TopRight, BottomLeft, BottomRight };

// The position of an upper-cased word: CENTER, TOPLEFT, TOPRIGHT,
// BOTTOMLEFT or BOTTOMRIGHT; nothing for any other text.
std::optional<ScreenPosition> positionOfWord(std::string_view upperWord);
std::string_view positionWord(ScreenPosition position);

// The gap kept from the screen's edges.
inline constexpr std::int32_t kEdgeGap = 5;
// The left edge at BOTTOMLEFT: the banner keeps the gap, while pictures and
// timed messages sit flush with the screen's left edge.
inline constexpr std::int32_t kBannerBottomLeftX = kEdgeGap;
inline constexpr std::int32_t kFlushBottomLeftX = 0;

// The top-left corner of a block of size `block` on a screen of size
// `screen` (divisions round toward zero; results beyond 32 bits are held at
// the nearest 32-bit value).
Point placeBlock(ScreenPosition position, Size screen, Size block, std::int32_t bottomLeftX);

}  // namespace tarvex::screen
