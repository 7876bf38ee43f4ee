// One of the IP address control's four fields: a three-character edit that
// takes digits, beeps at other printable characters and hands the keys
// that move between fields and out of the control to its owner.
#pragma once

#include <QLineEdit>

namespace priority::ui {

class IpAddressControl;

class IpAddressField : public QLineEdit {
  Q_OBJECT

 public:
  IpAddressField(IpAddressControl& owner, int number);
  int number() const { return number_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  IpAddressControl& owner_;
  int number_;
};

}  // namespace priority::ui
