/*
 * Builds the wizard's general pages: the choice between a pre-defined and a custom filter, the
 * kind of custom filter, the pre-defined list, the name and priority settings, and the closing
 * summary. A pre-defined entry is copied straight into the wizard's result, while a custom filter
 * gathers in the shared answers until the summary page builds the result from them. Both routes
 * end on the summary page, so the page before it records itself as the back number. Tagging needs
 * at least one adapter that supports it, and the list and attributes pages check that count before
 * they offer Next.
 */
#include "ui/wizard_main_pages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "model/custom_page_rules.h"
#include "model/filter_summary.h"
#include "model/wizard_result.h"
#include "resources/string_table.h"
#include "ui/applet_messages.h"
#include "ui/tagging_warning_dialog.h"
#include "ui/wizard_controls.h"

namespace priority::ui {
namespace {

QString text(int id) { return QString::fromLatin1(resources::appletString(id)); }

using wizard_controls::heading;
using wizard_controls::radio;

// The radios' tool tips come up after 400 ms: the delay is asked of the
// widget's style, so the two radios get a style that answers it.
class ToolTipDelayStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    // Only the wake-up delay is answered here; other hints go to the base style, so the radios
    // otherwise look and behave as usual.
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

// Counted anew on each call from the session's adapters, so no page holds a copy that could go
// stale.
std::size_t taggingAdapters(FilterWizard& wizard) { return model::countTaggingAdapters(wizard.session().adapters); }

// The 802.1p warning of the pre-defined list, local or remote form.
QString preDefinedWarningText(const std::string& target) {
  // An empty target means the local computer. A name such as "HOST1" selects the remote text with
  // that name inserted.
  if (target.empty()) return text(resources::kStrWarnPreDefinedLocal);
  return QString::fromStdString(resources::appletStringWith(resources::kStrWarnPreDefinedRemote, target));
}

}  // namespace

// ---- 108 ---------------------------------------------------------------

FilterTypePage::FilterTypePage(FilterWizard& wizard) : WizardPage(wizard, kPageFilterType, 10003) {
  auto* layout = new QVBoxLayout(body());
  layout->addWidget(heading(body(), QStringLiteral("Select which type of priority filter you wish to create:")));
  preDefined_ = radio(body(), "1000", QStringLiteral("Pre-Defined Priority Filter"));
  custom_ = radio(body(), "1001", QStringLiteral("Custom Priority Filter"));
  preDefined_->setToolTip(text(resources::kStrTipPreDefined));
  custom_->setToolTip(text(resources::kStrTipCustom));
  // setStyle() does not take ownership, so the style is parented to the page and is deleted with
  // it. Both radios share the one object.
  auto* delay = new ToolTipDelayStyle;
  delay->setParent(this);
  preDefined_->setStyle(delay);
  custom_->setStyle(delay);
  layout->addWidget(preDefined_);
  layout->addWidget(custom_);
  layout->addStretch(1);
  preDefined_->setChecked(true);
}

// Sets the radio from the stored source, so the page shows the earlier choice when the user comes
// back. As the first step it offers no Back.
void FilterTypePage::activate() {
  (answers().source == model::FilterSource::PreDefined ? preDefined_ : custom_)->setChecked(true);
  wizard().setWizardButtons(FilterWizard::Next);
}

// The source is stored before it selects the route: the pre-defined list, or the choice of a
// custom kind.
int FilterTypePage::next() {
  answers().source = custom_->isChecked() ? model::FilterSource::Custom : model::FilterSource::PreDefined;
  return answers().source == model::FilterSource::PreDefined ? kPagePreDefined : kPageKind;
}

// ---- 109 ---------------------------------------------------------------

KindPage::KindPage(FilterWizard& wizard) : WizardPage(wizard, kPageKind, 10001) {
  auto* layout = new QVBoxLayout(body());
  layout->addWidget(heading(body(), QStringLiteral("Select which type of priority filter you wish to create:")));
  node_ = radio(body(), "1000", QStringLiteral("Node Address/Ethertype Priority Filter"));
  tcpIp_ = radio(body(), "1001", QStringLiteral("TCP/IP Priority Filter"));
  ipx_ = radio(body(), "1011", QStringLiteral("IPX Priority Filter"));
  for (QRadioButton* button : {node_, tcpIp_, ipx_}) layout->addWidget(button);
  layout->addStretch(1);
  node_->setChecked(true);
}

void KindPage::activate() { wizard().setWizardButtons(FilterWizard::Back | FilterWizard::Next); }

// Two radios are tested and the node/ethertype kind is what remains. The kind is stored before the
// page number is returned, so the answers already match the route being taken.
int KindPage::next() {
  if (tcpIp_->isChecked()) {
    answers().kind = model::CustomKind::TcpIp;
    return kPageDestAddress;
  }
  if (ipx_->isChecked()) {
    answers().kind = model::CustomKind::Ipx;
    return kPageIpx;
  }
  answers().kind = model::CustomKind::NodeEthertype;
  return kPageNodeAddress;
}

// ---- 122 ---------------------------------------------------------------

PreDefinedPage::PreDefinedPage(FilterWizard& wizard) : WizardPage(wizard, kPagePreDefined, 10002) {
  auto* layout = new QVBoxLayout(body());
  layout->addWidget(heading(body(), QStringLiteral("Select one of the the Pre-Defined Priority filters below.")));
  list_ = new QListWidget(body());
  list_->setObjectName(QStringLiteral("1017"));
  list_->setAccessibleName(QStringLiteral("Pre-Defined Priority filters"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  properties_ = new QPushButton(QStringLiteral("Properties..."), body());
  properties_->setObjectName(QStringLiteral("1015"));
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(properties_);
  layout->addLayout(row);
  // A change of selection by the user may bring up the warning, hence true; activate() passes
  // false so that returning to the page does not repeat it.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(true); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { showProperties(); });
  connect(properties_, &QPushButton::clicked, this, &PreDefinedPage::showProperties);
}

// Adds to the list without clearing it, so it expects an empty one. The items are added after
// entries_ is filled and carry their index in it.
void PreDefinedPage::open() {
  entries_ = wizard().session().store.loadPreDefinedFilters();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(entries_[i].name), list_);
    // The index is stored as qulonglong, a type QVariant supports directly, and selected() reads
    // it back the same way.
    item->setData(Qt::UserRole, static_cast<qulonglong>(i));
  }
}

// Returns a pointer into entries_, not a copy, so changes made through it last as long as the
// page's list. The pointer is valid until entries_ is loaded again; null means that nothing is
// selected.
model::FilterEntry* PreDefinedPage::selected() {
  const QList<QListWidgetItem*> items = list_->selectedItems();
  if (items.isEmpty()) return nullptr;
  const auto index = static_cast<std::size_t>(items.first()->data(Qt::UserRole).toULongLong());
  return index < entries_.size() ? &entries_[index] : nullptr;
}

void PreDefinedPage::updateButtons(bool warn) {
  model::FilterEntry* entry = selected();
  properties_->setEnabled(entry != nullptr);
  if (!entry) {
    wizard().setWizardButtons(FilterWizard::Back);
    return;
  }
  // An entry that needs tagging cannot be used while no adapter supports it, so Next is withdrawn.
  // Properties stays enabled, which leaves the user a way to change the method.
  if (entry->settings.taggingMethod == CLASS_TAGGING_8021P_AND_QUEUE && taggingAdapters(wizard()) == 0) {
    if (warn) showTaggingWarning(this, preDefinedWarningText(wizard().session().targetAddress));
    wizard().setWizardButtons(FilterWizard::Back);
    return;
  }
  wizard().setWizardButtons(FilterWizard::Back | FilterWizard::Next);
}

void PreDefinedPage::activate() { updateButtons(false); }

void PreDefinedPage::showProperties() {
  model::FilterEntry* entry = selected();
  // Both an entry and a runner are needed; with either missing, a double click does nothing.
  if (!entry || !wizard().propertiesRunner()) return;
  FilterPropertiesDialog::Input input;
  input.level = entry->settings.priorityLevel;
  input.method = entry->settings.taggingMethod;
  input.summary = QString::fromStdString(model::buildFilterSummary(entry->name, entry->filter));
  input.taggingAdapters = taggingAdapters(wizard());
  input.targetAddress = wizard().session().targetAddress;
  const model::PropertiesChange change = wizard().propertiesRunner()(input);
  // level and method are set only if the user changed them. A change goes to the entry, so the
  // list remembers it, and to the result, so both hold the same settings.
  if (change.level) entry->settings.priorityLevel = wizard().result().settings.priorityLevel = *change.level;
  if (change.method) entry->settings.taggingMethod = wizard().result().settings.taggingMethod = *change.method;
  // Queue-only needs no tagging adapter, so the block set by updateButtons() no longer applies.
  // With 0 tagging adapters, a tagging entry has Back alone; changing it to queue-only here brings
  // Next back.
  if (change.method && *change.method == CLASS_TAGGING_QUEUE_ONLY)
    wizard().setWizardButtons(FilterWizard::Back | FilterWizard::Next);
}

// Copies the whole entry, including settings changed through Properties, so the result does not
// depend on the entry selected before.
int PreDefinedPage::next() {
  model::FilterEntry* entry = selected();
  if (!entry) return kStayOnPage;
  model::WizardResult& result = wizard().result();
  result.name = entry->name;
  result.filter = entry->filter;
  result.settings = entry->settings;
  wizard().setBackNumber(kPageSummary, kPagePreDefined);
  return kPageSummary;
}

// ---- 134 ---------------------------------------------------------------

AttributesPage::AttributesPage(FilterWizard& wizard) : WizardPage(wizard, kPageAttributes, 10008) {
  auto* layout = new QVBoxLayout(body());
  layout->addWidget(
      heading(body(), QStringLiteral("Enter a Priority filter name, priority tagging method, and priority level:")));
  auto* nameLabel = new QLabel(QStringLiteral("Enter a unique Priority filter name here:"), body());
  name_ = new QLineEdit(body());
  name_->setObjectName(QStringLiteral("1033"));
  name_->setAccessibleName(QStringLiteral("Priority filter name"));
  name_->setMaxLength(model::kMaxFilterNameLength);
  nameLabel->setBuddy(name_);
  auto* methodLabel = new QLabel(QStringLiteral("Priority tagging method:"), body());
  method_ = new QComboBox(body());
  method_->setObjectName(QStringLiteral("1014"));
  method_->setAccessibleName(QStringLiteral("Priority tagging method"));
  methodLabel->setBuddy(method_);
  auto* levelLabel = new QLabel(QStringLiteral("Priority level:"), body());
  level_ = new QComboBox(body());
  level_->setObjectName(QStringLiteral("1016"));
  level_->setAccessibleName(QStringLiteral("Priority level"));
  levelLabel->setBuddy(level_);
  // The element type is spelled out because the pointers are of different classes and a plain
  // braced list could not deduce a common one.
  for (QWidget* widget : std::initializer_list<QWidget*>{nameLabel, name_, methodLabel, method_, levelLabel, level_})
    layout->addWidget(widget);
  layout->addStretch(1);
  // The order of the filled entries matters: the method's index is compared with the
  // AttributesAnswers values, and the level's index is stored as the level.
  fillMethodList(*method_);
  fillLevelList(*level_);
  // Every change of the text, typed or set through the accessibility
  // interface, which sets the whole text at once.
  connect(name_, &QLineEdit::textChanged, this, [this] {
    readValues();
    updateButtons();
  });
  // activated() comes from a pick by the user and not from setCurrentIndex(), so the default set
  // in open() does not bring up the tagging warning.
  connect(method_, &QComboBox::activated, this, &AttributesPage::methodChosen);
  connect(level_, &QComboBox::activated, this, [this] { readValues(); });
}

// Starts with level entry 3, and with tagging if at least one adapter supports it, otherwise with
// queue-only. The answers are read at the end because setting the boxes does not trigger their
// handlers.
void AttributesPage::open() {
  level_->setCurrentIndex(3);
  method_->setCurrentIndex(taggingAdapters(wizard()) > 0 ? model::AttributesAnswers::TaggingAndQueue
                                                         : model::AttributesAnswers::QueueOnly);
  readValues();
}

void AttributesPage::readValues() {
  model::AttributesAnswers& a = answers().attributes;
  a.name = name_->text().toStdString();
  a.methodEntry = method_->currentIndex();
  a.level = level_->currentIndex();
}

// Judges the stored answers, not the controls, so readValues() has to run first, as it does in all
// the callers here.
void AttributesPage::updateButtons() {
  const bool onward = model::attributesPageAllowsNext(answers().attributes, taggingAdapters(wizard()));
  wizard().setWizardButtons(onward ? FilterWizard::Back | FilterWizard::Next : FilterWizard::Back);
}

void AttributesPage::activate() {
  readValues();
  updateButtons();
}

void AttributesPage::methodChosen(int index) {
  if (index == model::AttributesAnswers::TaggingAndQueue) {
    level_->setEnabled(true);
    readValues();
    // The choice stays on tagging after the warning; updateButtons() then decides with the same
    // adapter count whether Next is offered.
    if (taggingAdapters(wizard()) == 0)
      showTaggingWarning(this, methodWarningText(wizard().session().targetAddress));
    updateButtons();
    return;
  }
  // Queue-only fixes the level at entry 7. Starting from level 3, picking queue-only stores 7, and
  // going back to tagging unlocks the box but leaves it at 7.
  level_->setEnabled(false);
  level_->setCurrentIndex(7);
  readValues();
  updateButtons();
}

int AttributesPage::next() {
  readValues();
  const std::string& name = answers().attributes.name;
  // A name already used by a filter is refused here rather than while typing, so the message
  // appears once, on Next, and the focus returns to the name.
  if (wizard().session().filters.nameInUse(name)) {
    showAppletMessage(this, QString::fromStdString(resources::appletStringWith(resources::kStrNameInUse, name)));
    name_->setFocus();
    return kStayOnPage;
  }
  wizard().result().name = name;
  wizard().setBackNumber(kPageSummary, kPageAttributes);
  return kPageSummary;
}

// ---- 117 ---------------------------------------------------------------

SummaryPage::SummaryPage(FilterWizard& wizard) : WizardPage(wizard, kPageSummary, 0) {
  auto* layout = new QVBoxLayout(body());
  auto* label = new QLabel(QStringLiteral("Summary:"), body());
  summary_ = new QPlainTextEdit(body());
  summary_->setObjectName(QStringLiteral("1000"));
  summary_->setAccessibleName(QStringLiteral("Summary"));
  summary_->setReadOnly(true);
  summary_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  label->setBuddy(summary_);
  layout->addWidget(label);
  layout->addWidget(summary_, 1);
}

// Rebuilds the result on each activation, so changes made after going Back are shown. The result
// must be built first, because both summary texts are made from it.
void SummaryPage::activate() {
  wizard().setWizardButtons(FilterWizard::Back | FilterWizard::Finish);
  model::WizardResult& result = wizard().result();
  model::buildWizardResult(answers(), result);
  const model::SettingsSummary settings =
      model::buildSettingsSummary(result.settings, wizard().session().adapters, wizard().session().targetAddress);
  // The sound draws attention to a warning contained in the settings text; no separate dialog is
  // opened.
  if (settings.warned) QApplication::beep();
  // The edit shows CR LF line ends as plain line breaks.
  QString shown = QString::fromStdString(model::buildFilterSummary(result.name, result.filter) + settings.text);
  shown.remove(QLatin1Char('\r'));
  summary_->setPlainText(shown);
  // The settings text is at the end, after the filter's description, so the view is scrolled there
  // to bring it into sight.
  summary_->moveCursor(QTextCursor::End);
  summary_->ensureCursorVisible();
}

}  // namespace priority::ui
