#include "message_window.h"

#include <QCloseEvent>
#include <QPainter>

#include "desktop_text.h"
#include "picture_reader.h"
#include "qt_colour.h"
#include "text_font.h"
#include "window_stacking.h"
#include "winsys/qt/window_class.h"

namespace tarvex::desktop {
namespace {

// The label's place in the window, and the colour its text has by default.
constexpr QPoint kLabelOrigin(8, 8);
constexpr screen::Colour kLabelTextColour = screen::systemColour(8);  // the window text colour

}  // namespace

MessageWindow::MessageWindow(std::function<void()> closedByUser)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      closedByUser_(std::move(closedByUser)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Message"));
  setFont(qtFont(screen::kTimedWindowFont));
  winsys::qt::setWindowClass(*this, "TF_MSG");
}

void MessageWindow::follow(const std::optional<screen::TimedMessage>& message,
                           const screen::SystemColourTable& system) {
  if (!message || !message->open || !message->frame) {
    hide();
    picture_.reset();
    return;
  }
  background_ = qtColour(screen::paintedColour(message->colour, system));
  textColour_ = qtColour(screen::paintedColour(kLabelTextColour, system));
  if (message->isPicture) {
    lines_.clear();
    picture_ = message->pictureFormat ? cachedPicture(message->pictureHostFile, *message->pictureFormat) : nullptr;
  } else {
    lines_ = textLines(message->text);
    picture_.reset();
  }
  const screen::Rect& frame = *message->frame;
  setGeometry(frame.left, frame.top, frame.width(), frame.height());
  update();
  if (isHidden()) show();
  raiseAboveAll(*this);
}

void MessageWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  if (picture_) {
    painter.drawImage(0, 0, *picture_);
    return;
  }
  painter.setPen(textColour_);
  const LineBox line = lineBox(font());
  int top = kLabelOrigin.y();
  for (const QString& text : lines_) {
    painter.drawText(QPoint(kLabelOrigin.x(), top + line.ascent), text);
    top += line.height;
  }
}

void MessageWindow::closeEvent(QCloseEvent* event) {
  // The command that opened the window hides it when its wait ends: the
  // close is passed on, after this event, and the window stays until then
  // so that it and the command never disagree.
  event->ignore();
  if (closedByUser_) QMetaObject::invokeMethod(this, closedByUser_, Qt::QueuedConnection);
}

}  // namespace tarvex::desktop
