/*
 * Translates between position words and positions, and computes where a block's top-left corner
 * goes. The sums run in 64 bits and are narrowed at the end, so extreme sizes cannot overflow on
 * the way.
 */
#include "screen/placement.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tarvex::screen {
namespace {

struct PositionName {
  ScreenPosition position;
  std::string_view word;
};
constexpr std::array<PositionName, 5> kWords = {{{ScreenPosition::Center, "CENTER"},
                                                 {ScreenPosition::TopLeft, "TOPLEFT"},
                                                 {ScreenPosition::TopRight, "TOPRIGHT"},
                                                 {ScreenPosition::BottomLeft, "BOTTOMLEFT"},
                                                 {ScreenPosition::BottomRight, "BOTTOMRIGHT"}}};

// Clamps before the cast, which would otherwise wrap a large value round to the other sign.
std::int32_t held(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<ScreenPosition> positionOfWord(std::string_view upperWord) {
  for (const PositionName& entry : kWords)
    if (entry.word == upperWord) return entry.position;
  return std::nullopt;
}

std::string_view positionWord(ScreenPosition position) {
  for (const PositionName& entry : kWords)
    if (entry.position == position) return entry.word;
  // Reached only for a value outside the enumeration, as kWords has a row for each position.
  return "CENTER";
}

Point placeBlock(ScreenPosition position, Size screen, Size block, std::int32_t bottomLeftX) {
  const std::int64_t W = screen.width, H = screen.height, w = block.width, h = block.height;
  // A block 200 wide on a screen 800 wide starts at 800 - 200 - 5 = 595.
  const std::int64_t right = W - w - kEdgeGap;
  const std::int64_t bottom = H - h - kEdgeGap;
  switch (position) {
    case ScreenPosition::TopLeft: return {kEdgeGap, kEdgeGap};
    case ScreenPosition::TopRight: return {held(right), kEdgeGap};
    case ScreenPosition::BottomLeft: return {bottomLeftX, held(bottom)};
    case ScreenPosition::BottomRight: return {held(right), held(bottom)};
    case ScreenPosition::Center: break;
  }
  // A block larger than the screen gets a negative corner and overhangs both sides: (800 - 1000) /
  // 2 = -100.
  return {held((W - w) / 2), held((H - h) / 2)};
}

}  // namespace tarvex::screen
