/*
 * Builds a fixed-size modal prompt and drives its countdown from a timer on the event loop it was
 * given. The buttons, Escape, the close box and the last tick all end in answer(), which records
 * how the prompt ended, stops the timer and hides the window. Only the first call counts, since
 * later ones find ending_ no longer Open. The window is hidden and not deleted here, so ending()
 * can still be read afterwards.
 */
#include "wait_for_user_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "winsys/qt/window_class.h"

namespace tarvex::desktop {

WaitForUserWindow::WaitForUserWindow(winsys::EventLoop& loop, const QString& text, std::int32_t seconds)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      loop_(loop) {
  setObjectName("TF_WaitForUser");
  setWindowTitle("Tarvex");
  setWindowModality(Qt::ApplicationModal);
  QFont font("Tahoma");
  font.setPixelSize(12);
  setFont(font);
  setFixedSize(305, 110);

  label_ = new QLabel(text, this);
  label_->setObjectName("Label1");
  label_->setGeometry(8, 8, 289, 47);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setWordWrap(true);

  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar1");
  bar_->setAccessibleName("Time left");
  bar_->setGeometry(8, 58, 289, 16);
  bar_->setTextVisible(false);
  countdown_.seconds = seconds;
  bar_->setRange(0, seconds);
  bar_->setValue(0);

  yes_ = new QPushButton("&Oui", this);
  yes_->setObjectName("Bt_OUI");
  yes_->setGeometry(80, 80, 75, 25);
  yes_->setDefault(true);
  yes_->setAutoDefault(true);
  no_ = new QPushButton("&Non", this);
  no_->setObjectName("Bt_Non");
  no_->setGeometry(160, 80, 75, 25);
  connect(yes_, &QPushButton::clicked, this, [this] { answer(Ending::Yes); });
  connect(no_, &QPushButton::clicked, this, [this] { answer(Ending::No); });

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // The screen's own origin is added because a primary screen need not start at 0,0. At the
    // origin of a 1920 x 1080 screen the window goes to 807,485.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  winsys::qt::setWindowClass(*this, "TF_WaitForUser");

  timer_ = loop_.createTimer(winsys::Milliseconds(screen::kTimedWindowTickMs), [this] { tick(); });
  loop_.setEnabled(timer_, true);
}

WaitForUserWindow::~WaitForUserWindow() { loop_.destroyTimer(timer_); }

void WaitForUserWindow::tick() {
  if (ending_ != Ending::Open) return;
  raise();
  if (countdown_.tick()) {
    answer(Ending::TimedOut);
    return;
  }
  bar_->setValue(countdown_.count);
  // Paints the new value at once instead of waiting for a later paint event.
  bar_->repaint();
}

void WaitForUserWindow::answer(Ending ending) {
  if (ending_ != Ending::Open) return;
  ending_ = ending;
  // The timer stops however the prompt ends.
  loop_.setEnabled(timer_, false);
  hide();
}

void WaitForUserWindow::reject() { answer(Ending::No); }

void WaitForUserWindow::closeEvent(QCloseEvent* event) {
  // QDialog's own closeEvent would call reject() and so record No; recording Dismissed here keeps
  // the close box apart from Escape.
  answer(Ending::Dismissed);
  event->accept();
}

}  // namespace tarvex::desktop
