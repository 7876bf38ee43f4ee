/*
 * Offers two exclusive choices and keeps the address control enabled only for the remote one. OK
 * runs accept, which reads the address and closes the dialog only if that succeeds; the caller
 * then takes the choice and the address text from the dialog.
 */
#include "ui/local_or_remote_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace priority::ui {

LocalOrRemoteDialog::LocalOrRemoteDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("141"));
  setWindowTitle(QStringLiteral("Local or Remote?"));
  local_ = new QRadioButton(QStringLiteral("Run Quelltide locally"), this);
  local_->setObjectName(QStringLiteral("1000"));
  remote_ = new QRadioButton(
      QStringLiteral("Run Quelltide remotely (requires Quelltide to be installed on the remote system)"), this);
  remote_->setObjectName(QStringLiteral("1001"));
  auto* label = new QLabel(QStringLiteral("IP Address of Remote System:"), this);
  addressControl_ = new IpAddressControl(this);
  addressControl_->setObjectName(QStringLiteral("1018"));
  addressControl_->setAccessibleName(QStringLiteral("IP Address of Remote System"));
  label->setBuddy(addressControl_);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  // Return inside an address field clicks the window's default button, so this flag is what makes
  // Return confirm there.
  ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(local_);
  layout->addWidget(remote_);
  auto* addressRow = new QHBoxLayout;
  addressRow->addSpacing(20);
  addressRow->addWidget(label);
  addressRow->addWidget(addressControl_, 1);
  layout->addLayout(addressRow);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  layout->addLayout(buttons);

  // Set before the signal is connected, so the address control has to be disabled by hand to
  // match.
  local_->setChecked(true);
  addressControl_->setEnabled(false);
  // The two radio buttons exclude each other, so watching one covers both directions.
  connect(local_, &QRadioButton::toggled, this, [this](bool on) { addressControl_->setEnabled(!on); });
  connect(ok, &QPushButton::clicked, this, &LocalOrRemoteDialog::accept);
}

bool LocalOrRemoteDialog::remoteChosen() const { return remote_->isChecked(); }

void LocalOrRemoteDialog::accept() {
  // Cleared first, so a local choice or a failed read leaves no earlier address behind.
  address_.clear();
  if (remoteChosen()) {
    IpAddressBytes bytes{};
    // A failed read has shown its message and focused the field: stay open.
    if (!addressControl_->getAddress(true, &bytes)) return;
    address_ = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
               std::to_string(bytes[3]);
  }
  QDialog::accept();
}

}  // namespace priority::ui
