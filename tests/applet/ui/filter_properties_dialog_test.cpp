/*
 * Drives the filter properties dialog as a user would and checks what it reports after Ok or
 * Cancel. Each test builds an Input, opens the dialog, picks entries through choose(), clicks a
 * button found by its object name ("1" is Ok, "2" is Cancel) and reads the changed flags and new
 * values. The tagging warning goes through a replaceable hook, so a test that expects or rules out
 * a warning installs a recorder before it builds the dialog.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "brolt/brolt_records.h"
#include "ui/filter_properties_dialog.h"
#include "ui/tagging_warning_dialog.h"

namespace priority::ui {
namespace {

// Tagging warnings recorded instead of shown.
class WarningRecorder {
 public:
  // The hook keeps a pointer to this object, so a recorder has to be declared before the dialogs
  // it listens to and outlive them. The destructor empties the hook so that no later test calls
  // into a dead recorder.
  WarningRecorder() {
    taggingWarningSink() = [this](QWidget*, const QString& text) { texts.push_back(text.toStdString()); };
  }
  ~WarningRecorder() { taggingWarningSink() = nullptr; }
  std::vector<std::string> texts;
};

// The defaults describe a machine with one tagging adapter and no target address, where 802.1p may
// be chosen. Passing 0 for tagging leads to the warning path, and a target address changes the
// wording of that warning.
FilterPropertiesDialog::Input input(std::uint32_t level, std::uint8_t method, std::size_t tagging = 1,
                                    std::string target = {}) {
  FilterPropertiesDialog::Input in;
  in.level = level;
  in.method = method;
  in.summary = QStringLiteral("Name:  Web\r\nPriority Filter Type:  Destination IP Priority Filter\r\n");
  in.taggingAdapters = tagging;
  in.targetAddress = std::move(target);
  return in;
}

// Picks a list entry as the user does, so the dialog hears of it.
void choose(QComboBox* list, int index) {
  // Qt emits activated() for a user's choice but not for setCurrentIndex(). The index is set first
  // so that a slot reading currentIndex() already sees the new entry.
  list->setCurrentIndex(index);
  emit list->activated(index);
}

TEST(FilterPropertiesDialog, OpensWithTheFiltersMethodLevelAndSummary) {
  FilterPropertiesDialog dialog(input(5, CLASS_TAGGING_8021P_AND_QUEUE));
  EXPECT_EQ(dialog.windowTitle(), "Priority Filter Properties");
  EXPECT_EQ(dialog.objectName(), "135");
  ASSERT_EQ(dialog.methodList()->count(), 2);
  EXPECT_EQ(dialog.methodList()->itemText(0), "IEEE 802.1p and Halvane(R) Zento");
  EXPECT_EQ(dialog.methodList()->itemText(1), "Halvane(R) Zento only");
  EXPECT_EQ(dialog.methodList()->currentIndex(), 0);
  ASSERT_EQ(dialog.levelList()->count(), 8);
  EXPECT_EQ(dialog.levelList()->itemText(0), "0 (Low)");
  EXPECT_EQ(dialog.levelList()->itemText(4), "4");
  EXPECT_EQ(dialog.levelList()->itemText(7), "7 (High)");
  EXPECT_EQ(dialog.levelList()->currentIndex(), 5);
  EXPECT_TRUE(dialog.levelList()->isEnabled());
  EXPECT_TRUE(dialog.summaryEdit()->isReadOnly());
  EXPECT_TRUE(dialog.summaryEdit()->toPlainText().startsWith("Name:  Web"));
  EXPECT_TRUE(dialog.summaryEdit()->textCursor().atEnd());
  EXPECT_EQ(dialog.findChild<QPushButton*>("1")->text(), "Ok");
  EXPECT_EQ(dialog.findChild<QPushButton*>("2")->text(), "Cancel");
}

TEST(FilterPropertiesDialog, QueueOnlyOpensWithTheLevelListDisabled) {
  FilterPropertiesDialog dialog(input(7, CLASS_TAGGING_QUEUE_ONLY));
  EXPECT_EQ(dialog.methodList()->currentIndex(), 1);
  EXPECT_FALSE(dialog.levelList()->isEnabled());
}

TEST(FilterPropertiesDialog, ReportsTheChangesAtOk) {
  FilterPropertiesDialog dialog(input(3, CLASS_TAGGING_8021P_AND_QUEUE));
  dialog.show();
  // The level goes first because queue only disables the level list. The 5 picked here must
  // survive that and still be reported at Ok.
  choose(dialog.levelList(), 5);
  choose(dialog.methodList(), 1);
  EXPECT_FALSE(dialog.levelList()->isEnabled());
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_TRUE(dialog.levelChanged());
  EXPECT_EQ(dialog.newLevel(), 5u);
  EXPECT_TRUE(dialog.methodChanged());
  EXPECT_EQ(dialog.newMethod(), CLASS_TAGGING_QUEUE_ONLY);
}

TEST(FilterPropertiesDialog, GoingThereAndBackIsNoChange) {
  WarningRecorder warnings;
  FilterPropertiesDialog dialog(input(3, CLASS_TAGGING_8021P_AND_QUEUE));
  dialog.show();
  // Change is judged against the opening values, not by whether a list was touched: the level goes
  // 3, 5, 3 and the method 0, 1, 0, so both flags stay false.
  choose(dialog.levelList(), 5);
  choose(dialog.levelList(), 3);
  choose(dialog.methodList(), 1);
  choose(dialog.methodList(), 0);  // a tagging adapter exists: no warning
  EXPECT_TRUE(dialog.levelList()->isEnabled());
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_FALSE(dialog.levelChanged());
  EXPECT_FALSE(dialog.methodChanged());
  EXPECT_EQ(dialog.newMethod(), CLASS_TAGGING_8021P_AND_QUEUE);
  EXPECT_TRUE(warnings.texts.empty());
}

TEST(FilterPropertiesDialog, CancelReportsNoChange) {
  FilterPropertiesDialog dialog(input(3, CLASS_TAGGING_8021P_AND_QUEUE));
  dialog.show();
  choose(dialog.levelList(), 6);
  dialog.findChild<QPushButton*>("2")->click();
  EXPECT_FALSE(dialog.levelChanged());
  // Cancel drops the 6 picked in the list, and newLevel() gives the opening 3 again.
  EXPECT_EQ(dialog.newLevel(), 3u);
  EXPECT_FALSE(dialog.methodChanged());
}

TEST(FilterPropertiesDialog, WithoutATaggingAdapterThe8021pEntryWarnsAndFallsBack) {
  WarningRecorder warnings;
  {
    FilterPropertiesDialog dialog(input(7, CLASS_TAGGING_QUEUE_ONLY, 0));
    dialog.show();
    choose(dialog.methodList(), 0);
    // The refused choice is put back to queue only, so the level list stays disabled and Ok finds
    // no change of method.
    EXPECT_EQ(dialog.methodList()->currentIndex(), 1);
    EXPECT_FALSE(dialog.levelList()->isEnabled());
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_FALSE(dialog.methodChanged());
  }
  {
    FilterPropertiesDialog dialog(input(7, CLASS_TAGGING_QUEUE_ONLY, 0, "10.0.0.5"));
    dialog.show();
    choose(dialog.methodList(), 0);
  }
  ASSERT_EQ(warnings.texts.size(), 2u);
  EXPECT_TRUE(warnings.texts[0].starts_with("IEEE 802.1p tagging is not enabled on your adapter(s)."));
  EXPECT_TRUE(warnings.texts[1].starts_with("IEEE 802.1p tagging is not enabled on remote system adapter(s)."));
  EXPECT_TRUE(warnings.texts[1].ends_with("You must launch Dravix locally at 10.0.0.5."));
}

}  // namespace
}  // namespace priority::ui
