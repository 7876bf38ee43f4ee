#include "text_font.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>

namespace tarvex::desktop {

QFont qtFont(const screen::FontSpec& spec) {
  QFont font(QString::fromStdString(spec.family));
  std::int64_t pixels = 0;
  if (spec.sizeInPixels || spec.size < 0) {
    pixels = std::llabs(spec.size);
  } else {
    // Points to pixels, rounded to the nearest (halves away from zero).
    pixels = (static_cast<std::int64_t>(spec.size) * kLogicalDotsPerInch + 36) / 72;
  }
  // Qt takes at least one pixel and sizes that fit an int; a script's huge
  // size draws as large as Qt allows rather than wrapping around.
  font.setPixelSize(static_cast<int>(std::clamp<std::int64_t>(pixels, 1, 0xFFFF)));
  return font;
}

QSize textExtent(const QStringList& lines, const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const auto count = static_cast<int>(std::max<qsizetype>(lines.size(), 1));
  return QSize(widest, count * metrics.height());
}

}  // namespace tarvex::desktop
