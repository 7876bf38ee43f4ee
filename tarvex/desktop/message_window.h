// The timed message window TF_MSG of MSG_WAIT: borderless, always on top,
// at the frame the command placed it in, filled with its colour, showing
// its text label at (8, 8) or its picture at (0, 0). The command keeps its
// time; the window only shows while the message is open.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "screen/screen_state.h"

namespace tarvex::desktop {

class MessageWindow final : public QWidget {
 public:
  MessageWindow();

  // Shows `message` while it is open and placed; hides the window otherwise.
  void follow(const std::optional<screen::TimedMessage>& message, const screen::SystemColourTable& system);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QColor background_;
  QColor textColour_;
  QStringList lines_;
  std::shared_ptr<const QImage> picture_;
};

}  // namespace tarvex::desktop
