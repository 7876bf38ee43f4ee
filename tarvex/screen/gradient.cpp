/*
 * Cuts an area into stacked bands, each filled with one step between two colours, and works out
 * the area the background fills.
 */
#include "screen/gradient.h"

#include <algorithm>
#include <cstdint>

namespace tarvex::screen {
namespace {

std::uint8_t blend(std::uint8_t bottom, std::uint8_t top, std::int64_t step, std::int64_t lastStep) {
  // A single band has no range to blend over; without this the division would be by zero.
  if (lastStep == 0) return bottom;
  return static_cast<std::uint8_t>(bottom + (static_cast<std::int64_t>(top) - bottom) * step / lastStep);
}

}  // namespace

std::vector<GradientBand> gradientBands(Rect area, Colour bottom, Colour top) {
  std::vector<GradientBand> bands;
  // Widened first, because the difference of two 32-bit edges may not fit in 32 bits.
  const std::int64_t rows = static_cast<std::int64_t>(area.bottom) - area.top;
  if (rows <= 0 || area.right <= area.left) return bands;
  const auto count = static_cast<std::int64_t>(std::min<std::int64_t>(rows, kMaxGradientBands));
  const Rgb low = rgbBytes(bottom), high = rgbBytes(top);
  bands.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int64_t step = count - 1 - k;  // 0 for the lowest band
    GradientBand band;
    band.rect.left = area.left;
    band.rect.right = area.right;
    band.rect.top = static_cast<std::int32_t>(area.top + rows * k / count);
    // This is the same formula as the next band's top, so no gap or overlap can arise. With 300
    // rows in 256 bands, band 5 runs from row 5 to 7 and is two rows high.
    band.rect.bottom = static_cast<std::int32_t>(area.top + rows * (k + 1) / count);
    band.colour = colourOf({blend(low.red, high.red, step, count - 1), blend(low.green, high.green, step, count - 1),
                            blend(low.blue, high.blue, step, count - 1)});
    bands.push_back(band);
  }
  return bands;
}

Rect backgroundArea(Size screen) {
  return Rect{0, 0, screen.width, static_cast<std::int32_t>(std::min<std::int64_t>(
                                      static_cast<std::int64_t>(screen.height) + kGradientOverhang, INT32_MAX))};
}

}  // namespace tarvex::screen
