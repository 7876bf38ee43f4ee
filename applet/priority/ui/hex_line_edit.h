// An edit for hexadecimal digits: other printable characters are refused
// with the warning beep as they are typed, and pasted text must be digits
// too, so the field never holds what would not read as a number.
#pragma once

#include <QLineEdit>

namespace priority::ui {

class HexLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  HexLineEdit(int maxLength, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// An edit for decimal digits only (the protocol and port fields).
class DigitsLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DigitsLineEdit(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace priority::ui
