// The banner as one tick draws it: each line at its place in the banner's
// font and text colour, on the back colour when the drawing surface's brush
// is opaque (the line's whole text cell), on nothing when it is transparent
// (only the letters). The overlay window shows the image and lets through
// what it does not cover.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

#include <optional>

#include "screen/screen_state.h"

namespace tarvex::desktop {

struct BannerImage {
  QRect geometry;  // on the screen: the lines' cells together
  QImage image;    // geometry's size; ARGB, transparent where nothing is drawn
  QRegion shape;   // what is drawn, in the image's coordinates
};

// Nothing while the banner is not placed, has no lines, or draws no pixel.
// Transparent text is drawn without antialiasing: its pixels go straight
// onto whatever is below, whose colours the overlay does not know.
std::optional<BannerImage> composeBanner(const screen::ScreenState& state, const screen::SystemColourTable& system);

}  // namespace tarvex::desktop
