// Bitmap 136, the picture on the left of every wizard page: 119 x 226
// pixels in 256 colours, and the frame (static 1054) that paints it
// unscaled at its top left, clipped to the frame, with the colours of the
// bitmap's own colour table.
#pragma once

#include <QFrame>
#include <QImage>

namespace priority::ui {

inline constexpr int kWizardPictureWidth = 119;
inline constexpr int kWizardPictureHeight = 226;

// The bitmap as the resource holds it: 8 bits a pixel with its colour table.
QImage wizardBitmap();

class WizardPictureFrame : public QFrame {
  Q_OBJECT

 public:
  explicit WizardPictureFrame(QWidget* parent = nullptr);
  const QImage& bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage bitmap_;  // loaded when the page opens
};

}  // namespace priority::ui
