// The fonts the screen's texts are drawn in, and how large a text is in one.
// The metrics and the windows both measure here, so that a text sits where
// the commands placed it.
#pragma once

#include <QFont>
#include <QSize>
#include <QStringList>

#include "screen/screen_metrics.h"

namespace tarvex::desktop {

// The platform's fonts count points at 96 per inch, whatever the display
// says of itself, so that a banner has the same size on every screen.
inline constexpr int kLogicalDotsPerInch = 96;

// The font of `spec`: its family, its size as pixels of the em (points at
// 96 per inch, rounded as the platform's whole-number scaling does; a
// negative size in points, and a size in pixels, taken as pixels).
QFont qtFont(const screen::FontSpec& spec);

// The height of one line of text in `font` and where its baseline is, as
// the platform's text functions lay lines out: the font's Windows ascent
// and descent (its OS/2 table's usWinAscent and usWinDescent, scaled to the
// pixel size and rounded), which is more than the typographic extent Qt
// goes by for fonts such as Tahoma. A font without those figures takes
// Qt's own.
struct LineBox {
  int ascent = 0;  // from the line's top to its baseline
  int height = 0;
  friend bool operator==(const LineBox&, const LineBox&) = default;
};
LineBox lineBox(const QFont& font);

// The size of lines drawn one under the other in `font`: the widest line's
// advance, and one line box's height per line.
QSize textExtent(const QStringList& lines, const QFont& font);

}  // namespace tarvex::desktop
