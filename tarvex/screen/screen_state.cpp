/*
 * Works out from the stored screen state what the front end has to draw: the banner's brush and
 * font, its line positions and the background bands.
 */
#include "screen/screen_state.h"

namespace tarvex::screen {

void ScreenState::bannerTick() {
  if (!hasGradient()) {
    banner.brushOpaque = true;
    banner.brushColour = banner.backColour;
  }
  banner.fontColour = banner.textColour;
  ++bannerTicks;
}

std::vector<BannerLineDraw> ScreenState::bannerLineDraws() const {
  std::vector<BannerLineDraw> draws;
  if (!banner.origin) return draws;
  draws.reserve(banner.lines.size());
  std::int64_t top = banner.origin->y;
  for (const std::string& line : banner.lines) {
    // The entry points into banner.lines, so the draws must not be used after those lines change.
    draws.push_back({Point{banner.origin->x, static_cast<std::int32_t>(top)}, &line});
    top += banner.lineHeight;
  }
  return draws;
}

std::vector<GradientBand> ScreenState::backgroundBands(Size screen, const SystemColourTable& system) const {
  const Rect area = backgroundArea(screen);
  // The gradient takes its colours as written; only the plain fill resolves a system colour.
  if (hasGradient()) return gradientBands(area, gradientBottom, gradientTop);
  if (area.width() <= 0 || area.height() <= 0) return {};
  return {GradientBand{area, paintedColour(windowColour, system)}};
}

}  // namespace tarvex::screen
