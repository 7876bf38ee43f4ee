#include "main_window.h"

#include <QCloseEvent>
#include <QPainter>

#include "picture_reader.h"
#include "qt_colour.h"
#include "screen/system_colours.h"
#include "screen_geometry.h"
#include "window_manager.h"
#include "winsys/qt/window_class.h"

namespace tarvex::desktop {
namespace {

// Where and how large the window is before the script maximises it.
constexpr QRect kNormalGeometry(343, 120, 130, 2);

}  // namespace

MainWindow::MainWindow(const frontend::FormLink& link)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), link_(link) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(QString::fromStdString(link_.caption));
  // Window managers read the class when the window is first mapped.
  winsys::qt::setWindowClass(*this, "TF_Tarvex");
  setGeometry(kNormalGeometry);
}

void MainWindow::follow() {
  if (link_.screen && applied_ != link_.screen->mainWindow) applyState(link_.screen->mainWindow);
  update();
}

void MainWindow::applyState(screen::MainWindowState state) {
  applied_ = state;
  switch (state) {
    case screen::MainWindowState::Normal:
      setGeometry(kNormalGeometry);
      showNormal();
      break;
    case screen::MainWindowState::Minimised:
      // Without a window manager nothing would take the window off the
      // screen: it is unmapped instead, as a minimised window is not seen.
      if (windowManagerRunning())
        showMinimized();
      else
        hide();
      break;
    case screen::MainWindowState::Maximised:
      // The whole screen, also without a window manager to maximise it.
      setGeometry(primaryScreenGeometry());
      showMaximized();
      break;
  }
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!link_.screen) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  const QRect screenRect = primaryScreenGeometry();
  const screen::SystemColourTable system = link_.systemColours ? link_.systemColours() : screen::standardSystemColours();
  for (const screen::GradientBand& band :
       link_.screen->backgroundBands({screenRect.width(), screenRect.height()}, system))
    painter.fillRect(QRect(band.rect.left, band.rect.top, band.rect.width(), band.rect.height()),
                     qtColour(band.colour));
  paintPicture(painter);
}

void MainWindow::paintPicture(QPainter& painter) const {
  // The picture is part of the background: only seen over the whole screen.
  const screen::PictureState& picture = link_.screen->picture;
  if (link_.screen->mainWindow != screen::MainWindowState::Maximised || !picture.shown || !picture.position) return;
  if (const auto image = cachedPicture(picture.hostFile, picture.format))
    painter.drawImage(QPoint(picture.position->x, picture.position->y), *image);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The form ends the run and decides when the window goes; it hears of
  // the close once this event is over, not from inside Qt's handling.
  event->ignore();
  if (link_.closedByUser)
    QMetaObject::invokeMethod(
        this, [this] { link_.closedByUser(); }, Qt::QueuedConnection);
}

}  // namespace tarvex::desktop
