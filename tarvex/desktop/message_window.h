// The timed message window TF_MSG of MSG_WAIT: borderless, always on top,
// at the frame the command placed it in, filled with its colour, showing
// its text label at (8, 8) or its picture at (0, 0). The command keeps its
// time; the window only shows while the message is open. A person who
// closes it ends the command's wait.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "screen/screen_state.h"

namespace tarvex::desktop {

class MessageWindow final : public QWidget {
 public:
  // `closedByUser` hears of a close by the person (the command then ends
  // its wait and hides the window).
  explicit MessageWindow(std::function<void()> closedByUser = {});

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
  std::function<void()> closedByUser_;
};

}  // namespace tarvex::desktop
