// The window that shows the banner over every other window: borderless,
// not managed by the window manager, raised on every tick, shaped to what
// the banner draws and transparent for input (clicks reach the window
// below), so it looks and behaves like text drawn straight on the screen.
#pragma once

#include <QWidget>

#include "banner_image.h"

namespace tarvex::desktop {

class BannerOverlay final : public QWidget {
 public:
  BannerOverlay();

  // Shows `banner` at its place, above every other window; hides the
  // window when there is nothing to draw.
  void showBanner(std::optional<BannerImage> banner);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QRegion shape_;
};

}  // namespace tarvex::desktop
