/*
 * Composes the banner in two passes, because the image can be allocated only once the extent of
 * the lines together is known. The first pass measures each line's cell in screen coordinates and
 * unites the cells; the second paints the lines into the image. The shape is the cells under an
 * opaque brush, otherwise the painted pixels.
 */
#include "banner_image.h"

#include <QBitmap>
#include <QPainter>

#include <vector>

#include "desktop_text.h"
#include "qt_colour.h"
#include "text_font.h"

namespace tarvex::desktop {
namespace {

struct PlacedLine {
  QString text;
  QRect cell;  // on the screen
};

}  // namespace

std::optional<BannerImage> composeBanner(const screen::ScreenState& state, const screen::SystemColourTable& system) {
  const screen::BannerState& banner = state.banner;
  QFont font = qtFont(banner.font);
  if (!banner.brushOpaque) font.setStyleStrategy(QFont::NoAntialias);

  std::vector<PlacedLine> lines;
  QRect bounds;
  for (const screen::BannerLineDraw& draw : state.bannerLineDraws()) {
    PlacedLine line{qtText(*draw.text), {}};
    line.cell = QRect(QPoint(draw.at.x, draw.at.y), textExtent({line.text}, font));
    if (line.cell.isEmpty()) continue;  // an empty line draws nothing
    bounds = bounds.united(line.cell);
    lines.push_back(std::move(line));
  }
  if (lines.empty()) return std::nullopt;

  BannerImage result{bounds, QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied), QRegion()};
  if (result.image.isNull()) return std::nullopt;
  result.image.fill(Qt::transparent);
  QPainter painter(&result.image);
  // Lets the loop paint in screen coordinates: with bounds starting at (100, 50), a cell at (100,
  // 70) lands at (0, 20) in the image.
  painter.translate(-bounds.topLeft());
  painter.setFont(font);
  painter.setPen(qtColour(screen::paintedColour(banner.fontColour, system)));
  const int ascent = lineBox(font).ascent;
  for (const PlacedLine& line : lines) {
    if (banner.brushOpaque) {
      painter.fillRect(line.cell, qtColour(screen::paintedColour(banner.brushColour, system)));
      result.shape += line.cell.translated(-bounds.topLeft());
    }
    // drawText takes the baseline, not the cell's top, hence the added ascent.
    painter.drawText(QPoint(line.cell.left(), line.cell.top() + ascent), line.text);
  }
  painter.end();
  // Reads the alpha the letters left, so it has to follow the painting.
  if (!banner.brushOpaque) result.shape = QRegion(QBitmap::fromImage(result.image.createAlphaMask()));
  if (result.shape.isEmpty()) return std::nullopt;
  return result;
}

}  // namespace tarvex::desktop
