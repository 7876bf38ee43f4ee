// A painted colour (0x00BBGGRR, red in the low byte) as Qt's colour.
#pragma once

#include <QColor>

#include "screen/colour.h"

namespace tarvex::desktop {

inline QColor qtColour(screen::Colour painted) {
  const screen::Rgb rgb = screen::rgbBytes(painted);
  return QColor(rgb.red, rgb.green, rgb.blue);
}

}  // namespace tarvex::desktop
