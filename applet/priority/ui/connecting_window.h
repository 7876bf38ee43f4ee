// Window 147: shown, without a loop of its own, while the applet connects
// to a remote system.
#pragma once

#include <QDialog>

namespace priority::ui {

class ConnectingWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ConnectingWindow(QWidget* parent = nullptr);
};

}  // namespace priority::ui
