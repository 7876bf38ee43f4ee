// TF_WaitForUser: the timed yes/no prompt of MSG_USER_WAIT. Caption
// "Tarvex", always on top, centred, 305 x 110; the text, the countdown bar,
// "&Oui" (Yes, the default button: Enter) and "&Non" (No: Escape). Its
// one-second timer runs on the program's event loop: each tick counts one
// second and moves the bar; the tick that finds the count at Seconds closes
// it with No, so silence lasts Seconds + 1 seconds with the bar full during
// the last one.
#pragma once

#include <QDialog>

#include "screen/timed_windows.h"
#include "winsys/event_loop.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarvex::desktop {

class WaitForUserWindow : public QDialog {
  Q_OBJECT

 public:
  // How the prompt ended: a button (or Enter/Escape), silence, or the close
  // box, which is neither Yes nor No.
  enum class Ending { Open, Yes, No, TimedOut, Dismissed };

  WaitForUserWindow(winsys::EventLoop& loop, const QString& text, std::int32_t seconds);
  ~WaitForUserWindow() override;

  Ending ending() const { return ending_; }
  const screen::SecondsCountdown& countdown() const { return countdown_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* yesButton() const { return yes_; }
  QPushButton* noButton() const { return no_; }

  // Ends the prompt as a press of its button would.
  void answer(Ending ending);

 protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;

 private:
  void tick();

  winsys::EventLoop& loop_;
  winsys::EventLoop::TimerId timer_ = 0;
  screen::SecondsCountdown countdown_;
  Ending ending_ = Ending::Open;
  QLabel* label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
};

}  // namespace tarvex::desktop
