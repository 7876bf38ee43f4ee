// Bitmap 210: the two 16 x 16 check images of the filters page (0 an empty
// box, 1 a ticked one) side by side over the mask colour magenta, and the
// image list made from it, in which magenta is transparent.
#pragma once

#include <QIcon>
#include <QImage>

namespace priority::ui {

inline constexpr QRgb kCheckMaskColour = 0xFFFF00FF;
inline constexpr int kCheckImageSize = 16;
inline constexpr int kCheckEmpty = 0;
inline constexpr int kCheckTicked = 1;

// The bitmap as drawn, magenta included (32 x 16).
QImage checkBitmap();
// One image of the list, with the magenta pixels masked out.
QIcon checkImage(int index);

}  // namespace priority::ui
