// The wizard's pages that collect a custom filter's match fields: the
// destination node address (123) and ethertype (112), the destination IPv4
// address and mask (118) and the protocol and ports (139), and the IPX
// network, host and socket (121). Each keeps its answers in the wizard's
// WizardAnswers, so they persist while the user goes back and forth.
#pragma once

#include "ui/filter_wizard.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace priority::ui {

class HexLineEdit;
class DigitsLineEdit;
class IpAddressControl;

class NodeAddressPage : public WizardPage {
  Q_OBJECT
 public:
  explicit NodeAddressPage(FilterWizard& wizard);
  void activate() override;
  int next() override;
  int back() override { return kPageKind; }

 private:
  void update();

  QRadioButton* none_;
  QRadioButton* specify_;
  HexLineEdit* address_;
};

class EthertypePage : public WizardPage {
  Q_OBJECT
 public:
  explicit EthertypePage(FilterWizard& wizard);
  void activate() override;
  int next() override;

 private:
  void readValues();
  void choose(int choice);
  void updateButtons();

  QRadioButton* none_;
  QRadioButton* custom_;
  HexLineEdit* text_;
  QRadioButton* fromList_;
  QListWidget* list_;
};

class DestAddressPage : public WizardPage {
  Q_OBJECT
 public:
  explicit DestAddressPage(FilterWizard& wizard);
  void open() override;
  int next() override;
  int back() override { return kPageKind; }

  IpAddressControl* addressControl() const { return address_; }
  QLineEdit* rangeEdit() const { return range_; }

 private:
  void choose(bool specify);
  void updateRange();

  QRadioButton* skip_;
  QRadioButton* specify_;
  IpAddressControl* address_;
  QComboBox* mask_;
  QLineEdit* range_;
};

class ProtocolPortPage : public WizardPage {
  Q_OBJECT
 public:
  explicit ProtocolPortPage(FilterWizard& wizard);
  void open() override;
  void activate() override;
  int next() override;
  int back() override { return kPageDestAddress; }

  // Reads the controls into the answers, checking the numbers; at the first
  // bad one its message is shown, the field focused, and false returned.
  bool readValues();
  // Writes the answers back to the controls.
  void writeValues();

 private:
  void protocolNoneClicked();
  void protocolListClicked();
  void protocolOtherClicked();
  void otherNumberChanged();
  void setPortRadiosEnabled(bool enabled);
  void updatePortEdits();
  void portEdited(QLineEdit* edit, int& port);

  QRadioButton* none_;
  QRadioButton* fromList_;
  QComboBox* list_;
  QRadioButton* other_;
  DigitsLineEdit* otherNumber_;
  QRadioButton* allSource_;
  QRadioButton* specifySource_;
  DigitsLineEdit* sourcePort_;
  QRadioButton* allDest_;
  QRadioButton* specifyDest_;
  DigitsLineEdit* destPort_;
};

class IpxPage : public WizardPage {
  Q_OBJECT
 public:
  explicit IpxPage(FilterWizard& wizard);
  void activate() override;
  int next() override;
  int back() override { return kPageKind; }

 private:
  void update();

  HexLineEdit* network_;
  HexLineEdit* host_;
  HexLineEdit* socket_;
};

}  // namespace priority::ui
