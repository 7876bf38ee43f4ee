/*
 * Scales a parsed SVG document to fill the requested size, checking that size before parsing or
 * allocating.
 */
#include <QPainter>
#include <QSvgRenderer>

#include "metafile_pictures.h"
#include "picture_reader.h"

namespace tarvex::desktop {

std::optional<QImage> renderSvg(const QByteArray& svg, QSize size) {
  if (size.isEmpty() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return std::nullopt;
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return std::nullopt;
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  // QImage leaves new pixels uninitialised, so unpainted areas would otherwise show garbage.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  // The painter outlives the return expression, so it releases the image first.
  painter.end();
  return image;
}

}  // namespace tarvex::desktop
