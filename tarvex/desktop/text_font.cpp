#include "text_font.h"

#include <QFontMetrics>
#include <QRawFont>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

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

namespace {

// Where the figures sit in the font's tables.
constexpr int kUnitsPerEmOffset = 18;      // 'head'
constexpr int kWinAscentOffset = 74;       // 'OS/2'
constexpr int kWinDescentOffset = 76;

std::optional<LineBox> windowsLineBox(const QFont& font) {
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return std::nullopt;
  const QByteArray head = raw.fontTable("head");
  const QByteArray os2 = raw.fontTable("OS/2");
  if (head.size() < kUnitsPerEmOffset + 2 || os2.size() < kWinDescentOffset + 2) return std::nullopt;
  const int unitsPerEm = qFromBigEndian<quint16>(head.constData() + kUnitsPerEmOffset);
  const int winAscent = qFromBigEndian<quint16>(os2.constData() + kWinAscentOffset);
  const int winDescent = qFromBigEndian<quint16>(os2.constData() + kWinDescentOffset);
  if (unitsPerEm == 0 || winAscent + winDescent == 0) return std::nullopt;
  const double scale = static_cast<double>(raw.pixelSize()) / unitsPerEm;
  const int ascent = static_cast<int>(std::lround(winAscent * scale));
  const int descent = static_cast<int>(std::lround(winDescent * scale));
  return LineBox{ascent, ascent + descent};
}

}  // namespace

LineBox lineBox(const QFont& font) {
  // The banner asks on every tick: one look into the font's tables per font and size.
  static std::map<std::pair<QString, int>, LineBox> known;
  const auto key = std::make_pair(font.family(), font.pixelSize());
  if (const auto found = known.find(key); found != known.end()) return found->second;
  LineBox box;
  if (const auto windows = windowsLineBox(font)) {
    box = *windows;
  } else {
    const QFontMetrics metrics(font);
    box = LineBox{metrics.ascent(), metrics.height()};
  }
  known.emplace(key, box);
  return box;
}

QSize textExtent(const QStringList& lines, const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const auto count = static_cast<int>(std::max<qsizetype>(lines.size(), 1));
  return QSize(widest, count * lineBox(font).height);
}

}  // namespace tarvex::desktop
