// The vertical gradient of the background: horizontal bands across the
// whole width, blending the red, green and blue bytes of the colours as
// written from the bottom colour in the lowest band to the top colour in the
// highest.
#pragma once

#include <cstddef>
#include <vector>

#include "screen/colour.h"
#include "screen/geometry.h"

namespace tarvex::screen {

inline constexpr std::size_t kMaxGradientBands = 256;
// The background's fill reaches this far below the screen, so the visible
// bottom row is a little off the bottom colour.
inline constexpr std::int32_t kGradientOverhang = 100;

struct GradientBand {
  Rect rect;
  Colour colour = clBlack;  // 0x00BBGGRR
  friend bool operator==(const GradientBand&, const GradientBand&) = default;
};

// The bands from the top of `area` down: as many as the area has rows, at
// most 256, each as high as whole-number division gives (together they cover
// every row once). Band i counted from the bottom (0 the lowest, n - 1 the
// highest) has each byte bottom + (top - bottom) * i / (n - 1), rounded
// toward zero; a single band has the bottom colour. An area without rows or
// columns has no band.
std::vector<GradientBand> gradientBands(Rect area, Colour bottom, Colour top);

// The area the main window's background fills: the screen plus the overhang.
Rect backgroundArea(Size screen);

}  // namespace tarvex::screen
