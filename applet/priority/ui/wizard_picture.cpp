#include "ui/wizard_picture.h"

#include <QPainter>

namespace priority::ui {

// Drawn rather than loaded, in the bitmap's own 256-colour table: a deep
// blue falling to a light one, with three stacked bars of falling height
// (the applet's emblem: packets sorted by priority) and arrows passing
// through them.
QImage wizardBitmap() {
  QImage image(kWizardPictureWidth, kWizardPictureHeight, QImage::Format_Indexed8);
  QList<QRgb> colours;
  // 0..191: the background ramp; 192..255: the emblem's colours.
  for (int i = 0; i < 192; ++i) colours.push_back(qRgb(0x10 + i / 4, 0x30 + i / 2, 0x80 + i * 3 / 5));
  const QRgb emblem[] = {qRgb(0xff, 0xff, 0xff), qRgb(0xf0, 0xc0, 0x30), qRgb(0xe0, 0x80, 0x20),
                         qRgb(0xc0, 0x40, 0x20), qRgb(0x08, 0x20, 0x50)};
  for (QRgb colour : emblem) colours.push_back(colour);
  while (colours.size() < 256) colours.push_back(qRgb(0, 0, 0));
  image.setColorTable(colours);

  for (int y = 0; y < kWizardPictureHeight; ++y) {
    const int shade = y * 191 / (kWizardPictureHeight - 1);
    for (int x = 0; x < kWizardPictureWidth; ++x) image.setPixel(x, y, static_cast<uint>(shade));
  }
  auto fill = [&](int x0, int y0, int w, int h, uint index) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (x >= 0 && y >= 0 && x < kWizardPictureWidth && y < kWizardPictureHeight) image.setPixel(x, y, index);
  };
  // Three bars standing on a base line, highest in front.
  const int base = 150;
  const int heights[] = {90, 62, 36};
  const uint barColours[] = {193, 194, 195};
  for (int bar = 0; bar < 3; ++bar) {
    const int x = 14 + bar * 32;
    fill(x + 3, base - heights[bar] + 3, 24, heights[bar], 196);  // shadow
    fill(x, base - heights[bar], 24, heights[bar], barColours[bar]);
  }
  fill(8, base, 103, 3, 192);
  // Arrows below, one per lane, for traffic on its way.
  for (int lane = 0; lane < 3; ++lane) {
    const int y = 170 + lane * 16;
    const int length = 70 - lane * 18;
    fill(14, y, length, 3, 192);
    for (int k = 0; k < 6; ++k) fill(14 + length + k, y - 5 + k, 1, 13 - 2 * k, 192);
  }
  return image;
}

WizardPictureFrame::WizardPictureFrame(QWidget* parent) : QFrame(parent), bitmap_(wizardBitmap()) {
  setObjectName(QStringLiteral("1054"));
  setFrameShape(QFrame::NoFrame);
  setFixedSize(kWizardPictureWidth, kWizardPictureHeight);
  setAccessibleName(QStringLiteral("Priority Filter Wizard picture"));
}

void WizardPictureFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setClipRect(rect());
  // Unscaled, at the frame's top left; the conversion maps every pixel
  // through the bitmap's own colour table.
  painter.drawImage(QPoint(0, 0), bitmap_);
}

}  // namespace priority::ui
