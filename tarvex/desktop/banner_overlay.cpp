/*
 * Keeps the last image and shape so that a tick with an unchanged banner skips the new mask and
 * repaint and only shows the window if hidden and raises it, while paintEvent can redraw from the
 * kept image whenever Qt asks.
 */
#include "banner_overlay.h"

#include <QPainter>

#include "window_stacking.h"
#include "winsys/qt/window_class.h"

namespace tarvex::desktop {

BannerOverlay::BannerOverlay()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(QStringLiteral("Tarvex banner"));
  winsys::qt::setWindowClass(*this, "TF_TarvexBanner");
}

void BannerOverlay::showBanner(std::optional<BannerImage> banner) {
  if (!banner) {
    hide();
    return;
  }
  const bool changed = banner->image != image_ || banner->shape != shape_ || banner->geometry != geometry();
  if (changed) {
    image_ = std::move(banner->image);
    shape_ = std::move(banner->shape);
    setGeometry(banner->geometry);
    setMask(shape_);
    update();
  }
  if (isHidden()) show();
  // Windows that came up or were raised since the last tick go under it again.
  raiseAboveAll(*this);
}

void BannerOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Replaces the window's pixels, alpha included, instead of blending onto them: with
  // WA_OpaquePaintEvent Qt does not clear the old ones first.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, image_);
}

}  // namespace tarvex::desktop
