#include "ui/applet_icon.h"

#include <QPainter>
#include <QPixmap>

namespace priority::ui {

// Drawn rather than loaded: three stacked bars of falling height, the
// highest in front, for packets sorted by priority.
QIcon appletIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0x1f, 0x5f, 0xa8), QColor(0x3d, 0x8b, 0xd9), QColor(0x9c, 0xc8, 0xf0)};
    for (int bar = 0; bar < 3; ++bar) {
      const int height = size * (3 - bar) / 4;
      painter.fillRect(QRectF(size * (0.08 + bar * 0.3), size - height, size * 0.26, height), colours[bar]);
    }
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace priority::ui
