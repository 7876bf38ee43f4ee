/*
 * Builds the wizard pages that collect match fields, copies their controls into the shared answers
 * and decides when the user may move on. On the node, ethertype and IPX pages, control signals
 * refresh the answers and then offer or withdraw Next by the model's rules. Each next() reads its
 * controls again, returns kStayOnPage for an unacceptable answer and otherwise returns the number
 * of the page to show. Later pages depend on earlier answers: the ethertype page looks at the node
 * choice, and the protocol page at the address choice. The ethertype and attributes pages have
 * their back number set by the page that leads to them.
 */
#include "ui/wizard_custom_pages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include "model/custom_page_rules.h"
#include "resources/string_table.h"
#include "ui/applet_messages.h"
#include "ui/hex_line_edit.h"
#include "ui/ip_address_control.h"
#include "ui/wizard_controls.h"

namespace priority::ui {
namespace {

using wizard_controls::heading;
using wizard_controls::radio;

// An edit with "(Hex)" beside it.
QHBoxLayout* hexRow(QWidget* parent, QLineEdit* edit, int indent) {
  // The row is created without a parent; the caller's addLayout() takes it over. The edit must
  // already be a child of the page body, while the label gets its parent here.
  auto* row = new QHBoxLayout;
  row->addSpacing(indent);
  row->addWidget(edit, 1);
  row->addWidget(new QLabel(QStringLiteral("(Hex)"), parent));
  return row;
}

// Back is offered in both cases, so a page with an incomplete answer can still be left backwards.
void setButtons(FilterWizard& wizard, bool onward) {
  wizard.setWizardButtons(onward ? FilterWizard::Back | FilterWizard::Next : FilterWizard::Back);
}

}  // namespace

// ---- 123 ---------------------------------------------------------------

NodeAddressPage::NodeAddressPage(FilterWizard& wizard) : WizardPage(wizard, kPageNodeAddress, 10004) {
  auto* layout = new QVBoxLayout(body());
  none_ = radio(body(), "1001", QStringLiteral("Do not specify a Destination Node Address"));
  specify_ = radio(body(), "1011", QStringLiteral("Specify a Destination Node Address"));
  address_ = new HexLineEdit(12, body());
  address_->setObjectName(QStringLiteral("1000"));
  address_->setAccessibleName(QStringLiteral("Destination Node Address"));
  layout->addWidget(none_);
  layout->addWidget(specify_);
  layout->addLayout(hexRow(body(), address_, 20));
  layout->addStretch(1);
  // Checked before the signals are connected, so update() does not run during construction;
  // activate() makes the first call.
  none_->setChecked(true);
  connect(none_, &QRadioButton::clicked, this, &NodeAddressPage::update);
  connect(specify_, &QRadioButton::clicked, this, &NodeAddressPage::update);
  connect(address_, &QLineEdit::textChanged, this, &NodeAddressPage::update);
}

// Copies the controls into the answers first, because both the edit's enabled state and the Next
// rule are taken from the stored answers. The name hides QWidget::update(), so a repaint of this
// page has to be requested with the qualified name.
void NodeAddressPage::update() {
  model::NodeAddressAnswers& node = answers().node;
  node.choice = specify_->isChecked() ? model::NodeAddressAnswers::Specify : model::NodeAddressAnswers::None;
  node.address = address_->text().toStdString();
  address_->setEnabled(node.choice == model::NodeAddressAnswers::Specify);
  setButtons(wizard(), model::nodeAddressPageAllowsNext(node));
}

void NodeAddressPage::activate() { update(); }

// Reads and tests once more instead of relying on the button state, so an unacceptable address
// keeps the wizard here however next() was reached.
int NodeAddressPage::next() {
  update();
  if (!model::nodeAddressPageAllowsNext(answers().node)) return kStayOnPage;
  // The ethertype page does not override back(), so its way back is recorded here before it is
  // shown.
  wizard().setBackNumber(kPageEthertype, kPageNodeAddress);
  return kPageEthertype;
}

// ---- 112 ---------------------------------------------------------------

EthertypePage::EthertypePage(FilterWizard& wizard) : WizardPage(wizard, kPageEthertype, 10005) {
  auto* layout = new QVBoxLayout(body());
  none_ = radio(body(), "1000", QStringLiteral("Do not specify an Ethertype"));
  custom_ = radio(body(), "1011", QStringLiteral("Specify Ethertype (custom):"));
  text_ = new HexLineEdit(4, body());
  text_->setObjectName(QStringLiteral("1006"));
  text_->setAccessibleName(QStringLiteral("Ethertype"));
  fromList_ = radio(body(), "1001", QStringLiteral("Specify Ethertype (from list):"));
  list_ = new QListWidget(body());
  list_->setObjectName(QStringLiteral("1004"));
  list_->setAccessibleName(QStringLiteral("Known Ethertypes"));
  // Rows are added in table order and the list is not sorted, so a row number is also a position
  // in kKnownEthertypes. Sorting the list would break that link.
  for (const model::KnownEthertype& known : model::kKnownEthertypes)
    list_->addItem(QString::fromLatin1(resources::appletString(known.stringId)));
  layout->addWidget(none_);
  layout->addWidget(custom_);
  layout->addLayout(hexRow(body(), text_, 20));
  layout->addWidget(fromList_);
  layout->addWidget(list_, 1);
  // These three calls set the state that choose(None) would give, without touching the wizard's
  // buttons while the page is still being built.
  none_->setChecked(true);
  text_->setEnabled(false);
  list_->setEnabled(false);
  connect(none_, &QRadioButton::clicked, this, [this] { choose(model::EthertypeAnswers::None); });
  connect(custom_, &QRadioButton::clicked, this, [this] { choose(model::EthertypeAnswers::Custom); });
  connect(fromList_, &QRadioButton::clicked, this, [this] { choose(model::EthertypeAnswers::FromList); });
  connect(text_, &QLineEdit::textChanged, this, [this] { updateButtons(); });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
}

void EthertypePage::readValues() {
  model::EthertypeAnswers& e = answers().ethertype;
  // The radios share one parent and exclude one another, so testing two of them is enough; when
  // neither is checked the choice is None.
  e.choice = custom_->isChecked()     ? model::EthertypeAnswers::Custom
             : fromList_->isChecked() ? model::EthertypeAnswers::FromList
                                      : model::EthertypeAnswers::None;
  e.text = text_->text().toStdString();
  // A list can have a current row that is not selected, for instance after it merely gains the
  // focus. With row 2 current but unselected this stores -1; once the row is selected it stores 2.
  e.listPosition = list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
}

// Reads the controls before judging them, so the rule sees the text or selection that has just
// changed. The node choice comes from the previous page's answers, because leaving out the
// ethertype is acceptable only together with a node address.
void EthertypePage::updateButtons() {
  readValues();
  const bool nodeChosen = answers().node.choice == model::NodeAddressAnswers::Specify;
  setButtons(wizard(), model::ethertypePageAllowsNext(answers().ethertype, nodeChosen));
}

// Enables just the control that belongs to the choice. It does not check a radio: updateButtons()
// reads the choice back from the radios, so the matching one must already be checked.
void EthertypePage::choose(int choice) {
  text_->setEnabled(choice == model::EthertypeAnswers::Custom);
  list_->setEnabled(choice == model::EthertypeAnswers::FromList);
  updateButtons();
}

void EthertypePage::activate() {
  // Without a node address the filter needs an ethertype.
  const bool nodeChosen = answers().node.choice == model::NodeAddressAnswers::Specify;
  none_->setEnabled(nodeChosen);
  // Disabling a radio does not uncheck it, so the choice is moved to the custom entry.
  // setChecked() does not emit clicked(), which is why the answers and the edits are brought up to
  // date by hand below.
  if (!nodeChosen && none_->isChecked()) custom_->setChecked(true);
  readValues();
  choose(answers().ethertype.choice);
}

int EthertypePage::next() {
  readValues();
  const bool nodeChosen = answers().node.choice == model::NodeAddressAnswers::Specify;
  if (!model::ethertypePageAllowsNext(answers().ethertype, nodeChosen)) return kStayOnPage;
  // The final value is worked out after the rule has accepted the answers, so choice, text and
  // list position are kept for a return to this page and the value is stored beside them.
  answers().ethertype.value = model::ethertypeAtNext(answers().ethertype);
  wizard().setBackNumber(kPageAttributes, kPageEthertype);
  return kPageAttributes;
}

// ---- 118 ---------------------------------------------------------------

DestAddressPage::DestAddressPage(FilterWizard& wizard) : WizardPage(wizard, kPageDestAddress, 10006) {
  auto* layout = new QVBoxLayout(body());
  skip_ = radio(body(), "1001",
                QStringLiteral("Skip IP Address and Mask\n(requires a specific protocol and/or port to be specified on "
                               "the next page)"));
  specify_ = radio(body(), "1000", QStringLiteral("Specify Destination IP Address and Mask"));
  auto* addressLabel = new QLabel(QStringLiteral("Destination IP Address"), body());
  address_ = new IpAddressControl(body());
  address_->setObjectName(QStringLiteral("1018"));
  address_->setAccessibleName(QStringLiteral("Destination IP Address"));
  addressLabel->setBuddy(address_);
  auto* maskLabel = new QLabel(QStringLiteral("Destination Priority Filter Mask"), body());
  mask_ = new QComboBox(body());
  mask_->setObjectName(QStringLiteral("1019"));
  mask_->setAccessibleName(QStringLiteral("Destination Priority Filter Mask"));
  maskLabel->setBuddy(mask_);
  for (const model::MaskEntry& entry : model::kMaskEntries) mask_->addItem(QString::fromLatin1(entry.text));
  auto* rangeLabel = new QLabel(QStringLiteral("Selected Range of IP Addresses:"), body());
  range_ = new QLineEdit(body());
  range_->setObjectName(QStringLiteral("1051"));
  range_->setAccessibleName(QStringLiteral("Selected Range of IP Addresses"));
  range_->setReadOnly(true);
  rangeLabel->setBuddy(range_);

  layout->addWidget(skip_);
  layout->addWidget(specify_);
  auto* grid = new QGridLayout;
  grid->setColumnMinimumWidth(0, 20);
  grid->addWidget(addressLabel, 0, 1);
  grid->addWidget(address_, 0, 2);
  grid->addWidget(maskLabel, 1, 1);
  grid->addWidget(mask_, 1, 2);
  grid->addWidget(rangeLabel, 2, 1);
  grid->addWidget(range_, 2, 2);
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);
  layout->addStretch(1);

  // Initial state for skipping the address: both inputs are disabled, as choose(false) would leave
  // them. The signals are connected afterwards, so none of this writes to the answers.
  skip_->setChecked(true);
  address_->setEnabled(false);
  mask_->setEnabled(false);
  connect(skip_, &QRadioButton::clicked, this, [this] { choose(false); });
  connect(specify_, &QRadioButton::clicked, this, [this] { choose(true); });
  connect(address_, &IpAddressControl::fieldChanged, this, &DestAddressPage::updateRange);
  // Connected after the box is filled, so adding the entries does not write a mask. The index is a
  // position in kMaskEntries because the entries were added in that order; -1, meaning no
  // selection, keeps the mask stored before.
  connect(mask_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) answers().destAddress.mask = model::kMaskEntries[static_cast<std::size_t>(index)].bytes;
    updateRange();
  });
}

// Puts the stored address into the control and then derives the range from it, so the read-only
// range agrees with the address when the page opens.
void DestAddressPage::open() {
  address_->setAddress(answers().destAddress.address);
  updateRange();
}

// Stores the choice and switches the inputs. The typed address and mask are left alone, so going
// from Specify to Skip and back finds them unchanged.
void DestAddressPage::choose(bool specify) {
  answers().destAddress.choice = specify ? model::DestAddressAnswers::Specify : model::DestAddressAnswers::Skip;
  address_->setEnabled(specify);
  mask_->setEnabled(specify);
}

void DestAddressPage::updateRange() {
  // The fields as typed, without messages: a value out of range shows no
  // range until it is corrected.
  IpAddressBytes bytes{};
  // The position of a bad field is received here but not used; the return value alone decides
  // whether a range is shown.
  int failed = 0;
  QString shown;
  if (address_->getAddress(false, &bytes, &failed))
    shown = QString::fromStdString(model::addressRangeText(bytes, answers().destAddress.mask));
  // If reading failed, shown is still empty and an old range is cleared. The comparison avoids
  // setting the same text again on each field change.
  if (range_->text() != shown) range_->setText(shown);
}

// The address is read for both choices, so the control must hold an acceptable address even when
// Skip is checked. Reading into a local first keeps the stored address unchanged when the control
// refuses. No back number is set, because ProtocolPortPage::back() names this page itself.
int DestAddressPage::next() {
  model::DestAddressAnswers& d = answers().destAddress;
  d.choice = specify_->isChecked() ? model::DestAddressAnswers::Specify : model::DestAddressAnswers::Skip;
  IpAddressBytes bytes{};
  // The address control's own messages; the wizard stays on the page.
  if (!address_->getAddress(true, &bytes)) return kStayOnPage;
  d.address = bytes;
  return kPageProtocolPort;
}

// ---- 139 ---------------------------------------------------------------

ProtocolPortPage::ProtocolPortPage(FilterWizard& wizard) : WizardPage(wizard, kPageProtocolPort, 10010) {
  auto* layout = new QVBoxLayout(body());
  auto* protocolBox = new QGroupBox(QStringLiteral("Protocol"), body());
  none_ = radio(protocolBox, "1048", QStringLiteral("Do not specify a Protocol and/or Port"));
  fromList_ = radio(protocolBox, "1049", QStringLiteral("Specify Protocol (from list):"));
  list_ = new QComboBox(protocolBox);
  list_->setObjectName(QStringLiteral("1019"));
  list_->setAccessibleName(QStringLiteral("Protocol"));
  for (const model::KnownProtocol& known : model::kKnownProtocols) list_->addItem(QString::fromLatin1(known.text));
  other_ = radio(protocolBox, "1050", QStringLiteral("Specify Protocol (other):"));
  otherNumber_ = new DigitsLineEdit(protocolBox);
  otherNumber_->setObjectName(QStringLiteral("1020"));
  otherNumber_->setAccessibleName(QStringLiteral("Protocol number"));
  auto* protocolGrid = new QGridLayout(protocolBox);
  protocolGrid->addWidget(none_, 0, 0, 1, 2);
  protocolGrid->addWidget(fromList_, 1, 0);
  protocolGrid->addWidget(list_, 1, 1);
  protocolGrid->addWidget(other_, 2, 0);
  protocolGrid->addWidget(otherNumber_, 2, 1);
  // An explicit group keeps the three protocol radios exclusive, which writeValues() relies on
  // when it changes the checked one.
  auto* protocolGroup = new QButtonGroup(this);
  for (QRadioButton* button : {none_, fromList_, other_}) protocolGroup->addButton(button);

  auto* portBox = new QGroupBox(QStringLiteral("Port (only if Protocol is TCP or UDP)"), body());
  allSource_ = radio(portBox, "1046", QStringLiteral("All Source Ports"));
  specifySource_ = radio(portBox, "1044", QStringLiteral("Specify Source Port:"));
  sourcePort_ = new DigitsLineEdit(portBox);
  sourcePort_->setObjectName(QStringLiteral("1021"));
  sourcePort_->setAccessibleName(QStringLiteral("Source Port"));
  allDest_ = radio(portBox, "1047", QStringLiteral("All Destination Ports"));
  specifyDest_ = radio(portBox, "1045", QStringLiteral("Specify Destination Port:"));
  destPort_ = new DigitsLineEdit(portBox);
  destPort_->setObjectName(QStringLiteral("1022"));
  destPort_->setAccessibleName(QStringLiteral("Destination Port"));
  auto* portGrid = new QGridLayout(portBox);
  portGrid->addWidget(allSource_, 0, 0);
  portGrid->addWidget(allDest_, 0, 1, 1, 2);
  portGrid->addWidget(specifySource_, 1, 0);
  portGrid->addWidget(specifyDest_, 1, 1, 1, 2);
  portGrid->addWidget(sourcePort_, 2, 0);
  portGrid->addWidget(destPort_, 2, 1, 1, 2);
  // All four port radios share one parent, and without groups Qt would treat them as a single
  // exclusive set. The two groups let a source choice and a destination choice stand side by side.
  auto* sourceGroup = new QButtonGroup(this);
  sourceGroup->addButton(allSource_);
  sourceGroup->addButton(specifySource_);
  auto* destGroup = new QButtonGroup(this);
  destGroup->addButton(allDest_);
  destGroup->addButton(specifyDest_);

  layout->addWidget(protocolBox);
  layout->addWidget(portBox);
  layout->addStretch(1);
  // Fills the controls from the answers before any signal is connected, so no handler runs yet.
  // The wizard's answers must therefore exist before this page is constructed.
  writeValues();
  sourcePort_->setEnabled(false);
  destPort_->setEnabled(false);

  connect(none_, &QRadioButton::clicked, this, &ProtocolPortPage::protocolNoneClicked);
  connect(fromList_, &QRadioButton::clicked, this, &ProtocolPortPage::protocolListClicked);
  connect(other_, &QRadioButton::clicked, this, &ProtocolPortPage::protocolOtherClicked);
  connect(list_, &QComboBox::activated, this, &ProtocolPortPage::protocolListClicked);
  // textEdited comes from the user's typing and not from setText(). otherNumberChanged() can thus
  // write the number back through writeValues() without calling itself again.
  connect(otherNumber_, &QLineEdit::textEdited, this, &ProtocolPortPage::otherNumberChanged);
  for (QRadioButton* button : {allSource_, specifySource_, allDest_, specifyDest_})
    connect(button, &QRadioButton::clicked, this, &ProtocolPortPage::updatePortEdits);
  // textChanged is used for the ports, so a value set by writeValues() also passes through
  // portEdited() when it differs from the text shown.
  connect(sourcePort_, &QLineEdit::textChanged, this,
          [this] { portEdited(sourcePort_, answers().protocolPort.sourcePort); });
  connect(destPort_, &QLineEdit::textChanged, this, [this] { portEdited(destPort_, answers().protocolPort.destPort); });
}

void ProtocolPortPage::writeValues() {
  const model::ProtocolPortAnswers& p = answers().protocolPort;
  // Unchecking the checked button of an exclusive group has no effect; checking another one clears
  // it. Going from FromList to Other, setChecked(false) on fromList_ is ignored and
  // setChecked(true) on other_ then makes the change.
  none_->setChecked(p.protocolChoice == model::ProtocolPortAnswers::NoProtocol);
  fromList_->setChecked(p.protocolChoice == model::ProtocolPortAnswers::FromList);
  other_->setChecked(p.protocolChoice == model::ProtocolPortAnswers::Other);
  list_->setCurrentIndex(p.listPosition);
  otherNumber_->setText(QString::number(p.otherProtocol));
  sourcePort_->setText(QString::number(p.sourcePort));
  destPort_->setText(QString::number(p.destPort));
  (p.sourcePortChoice == model::ProtocolPortAnswers::SpecifyPort ? specifySource_ : allSource_)->setChecked(true);
  (p.destPortChoice == model::ProtocolPortAnswers::SpecifyPort ? specifyDest_ : allDest_)->setChecked(true);
}

// The choices are stored before the numbers are checked, so they are up to date even when false is
// returned. Many handlers call this for its effect on the answers and ignore the result; next() is
// the one that must obey it.
bool ProtocolPortPage::readValues() {
  model::ProtocolPortAnswers& p = answers().protocolPort;
  p.protocolChoice = none_->isChecked()    ? model::ProtocolPortAnswers::NoProtocol
                     : other_->isChecked() ? model::ProtocolPortAnswers::Other
                                           : model::ProtocolPortAnswers::FromList;
  p.listPosition = list_->currentIndex();
  p.sourcePortChoice =
      specifySource_->isChecked() ? model::ProtocolPortAnswers::SpecifyPort : model::ProtocolPortAnswers::AllPorts;
  p.destPortChoice =
      specifyDest_->isChecked() ? model::ProtocolPortAnswers::SpecifyPort : model::ProtocolPortAnswers::AllPorts;
  // Each row ties an edit to its limits and to the answer it fills. All three are checked even if
  // an edit is disabled, so a disabled edit must hold an acceptable number too.
  const struct {
    QLineEdit* edit;
    int minimum;
    int maximum;
    int* value;
  } fields[] = {{otherNumber_, 0, model::kMaxOtherProtocol, &p.otherProtocol},
                {sourcePort_, model::kMinPort, model::kMaxPort, &p.sourcePort},
                {destPort_, model::kMinPort, model::kMaxPort, &p.destPort}};
  for (const auto& field : fields) {
    const model::IntegerField read =
        model::readIntegerField(field.edit->text().toStdString(), field.minimum, field.maximum);
    // Reading stops at the first failure. If the source port is refused, the protocol number has
    // already been stored, while both ports keep their previous answers.
    if (!read.value) {
      showAppletMessage(this, QString::fromStdString(read.message));
      field.edit->setFocus();
      field.edit->selectAll();
      return false;
    }
    *field.value = *read.value;
  }
  return true;
}

// Sets the page's starting state from the address choice. It changes widgets directly, and since
// setChecked() and setCurrentIndex() emit neither clicked() nor activated(), the enabled states
// have to be set here as well.
void ProtocolPortPage::open() {
  otherNumber_->setEnabled(false);
  list_->setCurrentIndex(3);  // TCP
  answers().protocolPort.listPosition = 3;
  list_->setEnabled(false);
  allSource_->setChecked(true);
  allDest_->setChecked(true);
  if (answers().destAddress.choice == model::DestAddressAnswers::Specify) {
    // With an address given, no protocol is needed, so the page starts on that choice with the
    // port radios off; a port has no meaning until a protocol is picked.
    setPortRadiosEnabled(false);
    none_->setChecked(true);
  } else {
    none_->setEnabled(false);
  }
  list_->setEnabled(fromList_->isChecked() && !none_->isChecked());
  // Runs last so that the answers match the controls as they have just been set.
  readValues();
}

// Applies the address rule again on activation, since the user may have gone back and changed that
// choice after open() ran.
void ProtocolPortPage::activate() {
  const bool addressGiven = answers().destAddress.choice == model::DestAddressAnswers::Specify;
  none_->setEnabled(addressGiven);
  // Without an address a protocol is required: a filter with neither would
  // match every IP packet.
  if (!addressGiven && none_->isChecked()) {
    // setChecked() does not emit clicked(), so the handler is called directly; it enables the list
    // and sets the port controls for the protocol selected there.
    fromList_->setChecked(true);
    protocolListClicked();
  }
  wizard().setWizardButtons(FilterWizard::Back | FilterWizard::Next);
}

void ProtocolPortPage::setPortRadiosEnabled(bool enabled) {
  for (QRadioButton* button : {allSource_, specifySource_, allDest_, specifyDest_}) button->setEnabled(enabled);
}

// Without a protocol both port choices are locked. The radios keep their checked state, so a port
// choice made earlier returns when a protocol with ports is selected.
void ProtocolPortPage::protocolNoneClicked() {
  otherNumber_->setEnabled(false);
  list_->setEnabled(false);
  setPortRadiosEnabled(false);
  sourcePort_->setEnabled(false);
  destPort_->setEnabled(false);
}

// Serves both the radio and a new pick in the list, as either can change whether ports apply.
// Position -1 means nothing is selected; it is tested first so that it never indexes the table,
// and it counts as a protocol without ports.
void ProtocolPortPage::protocolListClicked() {
  otherNumber_->setEnabled(false);
  list_->setEnabled(true);
  const int position = list_->currentIndex();
  setPortRadiosEnabled(position >= 0 &&
                       model::protocolHasPorts(model::kKnownProtocols[static_cast<std::size_t>(position)].number));
  updatePortEdits();
}

void ProtocolPortPage::protocolOtherClicked() {
  otherNumber_->setEnabled(true);
  list_->setEnabled(false);
  // The typed number has to reach the answers before the next line asks whether it has ports. If
  // it is refused, the last accepted number is used for that decision.
  readValues();
  setPortRadiosEnabled(model::protocolHasPorts(answers().protocolPort.otherProtocol));
  updatePortEdits();
}

void ProtocolPortPage::otherNumberChanged() {
  if (otherNumber_->text().isEmpty()) {
    // An emptied edit counts as protocol 0. writeValues() then shows "0" in the edit and refills
    // the other controls from the answers as well, so those must be current.
    answers().protocolPort.otherProtocol = 0;
    writeValues();
  } else {
    readValues();
  }
  setPortRadiosEnabled(model::protocolHasPorts(answers().protocolPort.otherProtocol));
  updatePortEdits();
}

// Must follow setPortRadiosEnabled() when the protocol changes, because it looks at the radios'
// enabled state. A disabled radio can still be checked, so testing the check alone would leave a
// port edit open for a protocol without ports.
void ProtocolPortPage::updatePortEdits() {
  readValues();
  sourcePort_->setEnabled(specifySource_->isChecked() && specifySource_->isEnabled());
  destPort_->setEnabled(specifyDest_->isChecked() && specifyDest_->isEnabled());
}

// An empty port stores 1 as a stand-by answer and withdraws Next, while the edit itself stays
// empty for typing. Other text brings Next back without a range check here; readValues() does that
// check when next() runs.
void ProtocolPortPage::portEdited(QLineEdit* edit, int& port) {
  if (edit->text().isEmpty()) {
    port = 1;
    wizard().setWizardButtons(FilterWizard::Back);
  } else {
    wizard().setWizardButtons(FilterWizard::Back | FilterWizard::Next);
  }
}

int ProtocolPortPage::next() {
  if (!readValues()) return kStayOnPage;
  // Resolved after the numbers have passed, because the protocol may come from the list position
  // or from the typed number.
  answers().protocolPort.protocol = model::protocolAtNext(answers().protocolPort);
  wizard().setBackNumber(kPageAttributes, kPageProtocolPort);
  return kPageAttributes;
}

// ---- 121 ---------------------------------------------------------------

IpxPage::IpxPage(FilterWizard& wizard) : WizardPage(wizard, kPageIpx, 10007) {
  auto* layout = new QVBoxLayout(body());
  layout->addWidget(heading(body(), QStringLiteral("Enter the Destination IPX Network Number, Host Number, and/or "
                                                   "Socket (at least one entry is required)")));
  network_ = new HexLineEdit(8, body());
  network_->setObjectName(QStringLiteral("1000"));
  host_ = new HexLineEdit(12, body());
  host_->setObjectName(QStringLiteral("1006"));
  socket_ = new HexLineEdit(4, body());
  socket_->setObjectName(QStringLiteral("1007"));
  // One table supplies the visible label and the accessible name, so the two cannot drift apart.
  // The edits are created above it because the table copies their pointers.
  const struct {
    HexLineEdit* edit;
    const char* label;
  } rows[] = {{network_, "Destination Network Number"}, {host_, "Desination Host Number"}, {socket_, "Destination Socket"}};
  for (const auto& row : rows) {
    auto* label = new QLabel(QString::fromLatin1(row.label), body());
    row.edit->setAccessibleName(QString::fromLatin1(row.label));
    label->setBuddy(row.edit);
    layout->addWidget(label);
    layout->addLayout(hexRow(body(), row.edit, 0));
    // Any of the three edits can make the page acceptable, so all of them lead to update(), which
    // judges them together.
    connect(row.edit, &QLineEdit::textChanged, this, &IpxPage::update);
  }
  layout->addStretch(1);
}

// Stores all three texts before the rule is applied, since one filled entry is enough and a single
// edit cannot be judged alone.
void IpxPage::update() {
  model::IpxAnswers& ipx = answers().ipx;
  ipx.network = network_->text().toStdString();
  ipx.host = host_->text().toStdString();
  ipx.socket = socket_->text().toStdString();
  setButtons(wizard(), model::ipxPageAllowsNext(ipx));
}

void IpxPage::activate() { update(); }

int IpxPage::next() {
  update();
  if (!model::ipxPageAllowsNext(answers().ipx)) return kStayOnPage;
  // A second test for problems that should not merely withdraw Next but be explained. An empty
  // string means no problem; otherwise the message is shown, the host edit gets the focus and the
  // wizard stays.
  if (const std::string problem = model::ipxNextProblem(answers().ipx); !problem.empty()) {
    showAppletMessage(this, QString::fromStdString(problem));
    host_->setFocus();
    return kStayOnPage;
  }
  wizard().setBackNumber(kPageAttributes, kPageIpx);
  return kPageAttributes;
}

}  // namespace priority::ui
