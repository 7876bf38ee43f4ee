// Dialog 141, "Local or Remote?": run on this system or on another one,
// given by its IPv4 address. No Cancel button; closing it by its frame is a
// close other than by OK.
#pragma once

#include <QDialog>

#include <string>

#include "ui/ip_address_control.h"

class QRadioButton;

namespace priority::ui {

class LocalOrRemoteDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LocalOrRemoteDialog(QWidget* parent = nullptr);

  bool remoteChosen() const;
  // "%d.%d.%d.%d" of the address read at OK.
  const std::string& address() const { return address_; }
  IpAddressControl* addressControl() const { return addressControl_; }

 public slots:
  void accept() override;

 private:
  QRadioButton* local_;
  QRadioButton* remote_;
  IpAddressControl* addressControl_;
  std::string address_;
};

}  // namespace priority::ui
