/*
 * Lets the user change one filter's tagging method and level, and hands the outcome back through
 * getters. The constructor fills both lists and selects the input's values before it connects
 * methodChosen. That slot enables or disables the level list to suit the method and turns tagging
 * down when no adapter supports it. Accept and reject both end in done, which compares the lists
 * with input_ and stores the outputs, so the getters are meaningful after the dialog has closed.
 */
#include "ui/filter_properties_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "model/filter_summary.h"
#include "resources/string_table.h"
#include "ui/tagging_warning_dialog.h"

namespace priority::ui {
namespace {

// Positions in the method list. They must match the order in which fillMethodList adds its
// entries, because the constructor and done translate between position and method with them.
constexpr int kTaggingEntry = 0;
constexpr int kQueueOnlyEntry = 1;

}  // namespace

void fillLevelList(QComboBox& list) {
  list.clear();
  // Entries go in from 0 upwards, so an entry's position equals its level. The constructor and
  // done use the position as the level and depend on this order.
  for (int level = 0; level <= 7; ++level) list.addItem(QString::fromStdString(model::levelEntryText(level)), level);
}

void fillMethodList(QComboBox& list) {
  list.clear();
  list.addItem(QString::fromStdString(model::methodEntryText(CLASS_TAGGING_8021P_AND_QUEUE)),
               CLASS_TAGGING_8021P_AND_QUEUE);
  list.addItem(QString::fromStdString(model::methodEntryText(CLASS_TAGGING_QUEUE_ONLY)), CLASS_TAGGING_QUEUE_ONLY);
}

QString methodWarningText(const std::string& targetAddress) {
  if (targetAddress.empty()) return QString::fromLatin1(resources::appletString(resources::kStrWarnMethodLocal));
  return QString::fromStdString(resources::appletStringWith(resources::kStrWarnMethodRemote, targetAddress));
}

FilterPropertiesDialog::FilterPropertiesDialog(const Input& input, QWidget* parent)
    : QDialog(parent), input_(input) {
  setObjectName(QStringLiteral("135"));
  setWindowTitle(QStringLiteral("Priority Filter Properties"));

  auto* summaryLabel = new QLabel(QStringLiteral("Priority Filter Summary: "), this);
  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName(QStringLiteral("1000"));
  summary_->setReadOnly(true);
  summary_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  summary_->setAccessibleName(QStringLiteral("Priority Filter Summary"));
  summaryLabel->setBuddy(summary_);

  auto* group = new QGroupBox(QStringLiteral("Priority Summary"), this);
  auto* methodLabel = new QLabel(QStringLiteral("Prioritization Method: "), group);
  method_ = new QComboBox(group);
  method_->setObjectName(QStringLiteral("1027"));
  method_->setAccessibleName(QStringLiteral("Prioritization Method"));
  methodLabel->setBuddy(method_);
  auto* levelLabel = new QLabel(QStringLiteral("Priority:"), group);
  level_ = new QComboBox(group);
  level_->setObjectName(QStringLiteral("1016"));
  level_->setAccessibleName(QStringLiteral("Priority"));
  levelLabel->setBuddy(level_);
  auto* groupLayout = new QGridLayout(group);
  groupLayout->addWidget(methodLabel, 0, 0);
  groupLayout->addWidget(method_, 0, 1);
  groupLayout->addWidget(levelLabel, 1, 0);
  groupLayout->addWidget(level_, 1, 1);
  groupLayout->setColumnStretch(1, 1);

  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("2"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summaryLabel);
  layout->addWidget(summary_, 1);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  resize(420, 360);

  fillMethodList(*method_);
  const bool queueOnly = input.method == CLASS_TAGGING_QUEUE_ONLY;
  // A method other than queue-only is shown as the tagging entry.
  method_->setCurrentIndex(queueOnly ? kQueueOnlyEntry : kTaggingEntry);
  level_->setEnabled(!queueOnly);
  fillLevelList(*level_);
  // A level above 7 has no entry, so nothing is selected. With an input level of 9 the index is
  // -1, and done then reports 9 again as unchanged unless the user picks a level.
  level_->setCurrentIndex(input.level <= 7 ? static_cast<int>(input.level) : -1);
  summary_->setPlainText(input.summary);
  summary_->moveCursor(QTextCursor::End);
  summary_->ensureCursorVisible();
  // The activated signal comes from a user's choice and not from setCurrentIndex, so filling the
  // lists above could not raise the warning.
  connect(method_, &QComboBox::activated, this, &FilterPropertiesDialog::methodChosen);
}

// Queue-only disables the level list, and tagging enables it. If taggingAdapters is 0, choosing
// tagging shows the warning and the method goes back to queue-only.
void FilterPropertiesDialog::methodChosen(int index) {
  if (index == kQueueOnlyEntry) {
    level_->setEnabled(false);
    return;
  }
  if (input_.taggingAdapters == 0) {
    showTaggingWarning(this, methodWarningText(input_.targetAddress));
    const QSignalBlocker quiet(method_);
    method_->setCurrentIndex(kQueueOnlyEntry);
    return;
  }
  level_->setEnabled(true);
}

// Overridden because OK, Cancel and Escape all come through here. The outputs are set before the
// base call, which hides the dialog and emits its closing signals, so a listener to those already
// reads final values.
void FilterPropertiesDialog::done(int result) {
  // Cancel leaves the filter as it was: a change made before Cancel is not
  // reported, so its caller changes nothing.
  if (result == QDialog::Accepted) {
    // A disabled level list still has its index read, so switching to queue-only does not lose the
    // level.
    newLevel_ = level_->currentIndex() >= 0 ? static_cast<std::uint32_t>(level_->currentIndex()) : input_.level;
    newMethod_ = method_->currentIndex() == kQueueOnlyEntry ? CLASS_TAGGING_QUEUE_ONLY : CLASS_TAGGING_8021P_AND_QUEUE;
    // The comparison is with the input and not with the last choice: going from 3 to 5 and back to
    // 3 reports no change.
    levelChanged_ = newLevel_ != input_.level;
    methodChanged_ = newMethod_ != input_.method;
  } else {
    newLevel_ = input_.level;
    newMethod_ = input_.method;
    levelChanged_ = methodChanged_ = false;
  }
  QDialog::done(result);
}

}  // namespace priority::ui
