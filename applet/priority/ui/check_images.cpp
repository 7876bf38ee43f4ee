#include "ui/check_images.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

namespace priority::ui {

// Drawn rather than loaded: a sunken white box with a grey frame, the
// second one with a black tick, on the magenta that the list masks out.
QImage checkBitmap() {
  QImage image(2 * kCheckImageSize, kCheckImageSize, QImage::Format_RGB32);
  image.fill(kCheckMaskColour);
  QPainter painter(&image);
  for (int index = 0; index < 2; ++index) {
    const int x = index * kCheckImageSize;
    const QRect box(x + 2, 2, 12, 12);
    painter.fillRect(box, Qt::white);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawLine(box.left() + 1, box.top() + 1, box.right() - 1, box.top() + 1);
    painter.drawLine(box.left() + 1, box.top() + 1, box.left() + 1, box.bottom() - 1);
    painter.setPen(QColor(0xd4, 0xd0, 0xc8));
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
    if (index == kCheckTicked) {
      painter.setPen(Qt::black);
      // A three-pixel-thick tick, as the classic check mark.
      for (int dy = 0; dy < 3; ++dy) {
        painter.drawLine(x + 5, 7 + dy, x + 7, 9 + dy);
        painter.drawLine(x + 7, 9 + dy, x + 11, 5 + dy);
      }
    }
  }
  return image;
}

QIcon checkImage(int index) {
  static const QImage bitmap = checkBitmap();
  QPixmap pixmap = QPixmap::fromImage(bitmap.copy(index * kCheckImageSize, 0, kCheckImageSize, kCheckImageSize));
  pixmap.setMask(pixmap.createMaskFromColor(QColor::fromRgb(kCheckMaskColour), Qt::MaskInColor));
  return QIcon(pixmap);
}

}  // namespace priority::ui
