/*
 * Drives the applet's dialogs and property sheet through their own controls, found by number as
 * object name, and checks what the user would see or get back. HelpRecorder replaces the
 * process-wide help opener during a test, so that help requests end up in a list of URLs. The
 * property sheet tests run on a temporary machine with a fake service, and follow pending filter
 * changes from the sheet into the filter states and that service.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "fake_traffic_class_service.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "ui/connecting_window.h"
#include "ui/filters_page.h"
#include "ui/help.h"
#include "ui/local_or_remote_dialog.h"
#include "ui/property_sheet.h"
#include "ui/statistics_page.h"
#include "ui/tagging_warning_dialog.h"

namespace priority::ui {
namespace {

// Help requests recorded instead of opening a browser.
class HelpRecorder {
 public:
  // The opener is global and the lambda holds this, so the recorder must outlive each click on
  // Help and must not be copied or moved.
  HelpRecorder() {
    setHelpFile("/opt/app/priority.html");
    helpOpener() = [this](const QUrl& url) { urls.push_back(url.toString().toStdString()); };
  }
  // Keeps a later test from calling into a destroyed recorder. The help file path stays as set.
  ~HelpRecorder() { helpOpener() = nullptr; }
  std::vector<std::string> urls;
};

TEST(LocalOrRemoteDialog, StartsLocalWithTheAddressDisabled) {
  LocalOrRemoteDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Local or Remote?");
  EXPECT_TRUE(dialog.findChild<QRadioButton*>("1000")->isChecked());
  EXPECT_FALSE(dialog.addressControl()->isEnabled());
  dialog.findChild<QRadioButton*>("1001")->setChecked(true);
  EXPECT_TRUE(dialog.addressControl()->isEnabled());
  dialog.findChild<QRadioButton*>("1000")->setChecked(true);
  EXPECT_FALSE(dialog.addressControl()->isEnabled());
}

TEST(LocalOrRemoteDialog, OkRemotelyGivesTheDottedAddress) {
  LocalOrRemoteDialog dialog;
  dialog.show();
  dialog.findChild<QRadioButton*>("1001")->click();
  dialog.addressControl()->setAddress({10, 0, 0, 5});
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.remoteChosen());
  EXPECT_EQ(dialog.address(), "10.0.0.5");
}

// Fields left blank count as 0, so the address has its four parts even when nothing was typed.
TEST(LocalOrRemoteDialog, AnUntouchedAddressIsZeroes) {
  LocalOrRemoteDialog dialog;
  dialog.show();
  dialog.findChild<QRadioButton*>("1001")->click();
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(dialog.address(), "0.0.0.0");
}

TEST(LocalOrRemoteDialog, AnInvalidAddressKeepsTheDialogOpenOnTheField) {
  LocalOrRemoteDialog dialog;
  std::vector<std::string> messages;
  // Collects the control's complaints in a list, so that the test can count them.
  dialog.addressControl()->setMessageSink(
      [&](QWidget*, const QString&, const QString& text) { messages.push_back(text.toStdString()); });
  dialog.show();
  dialog.findChild<QRadioButton*>("1001")->click();
  // Field 3 is the last of the four, counted from 0, and 999 is above 255, the most an address
  // byte can hold.
  dialog.addressControl()->field(3)->setText("999");
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(messages.size(), 1u);
  // focusWidget() names the dialog's focus child even while the window is not active, which
  // hasFocus() would not do.
  EXPECT_EQ(dialog.focusWidget(), static_cast<QWidget*>(dialog.addressControl()->field(3)));
}

TEST(LocalOrRemoteDialog, ClosingByTheFrameIsNotOk) {
  LocalOrRemoteDialog dialog;
  dialog.show();
  dialog.close();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(ConnectingWindow, ShowsTheIconAndTheText) {
  ConnectingWindow window;
  EXPECT_EQ(window.objectName(), "147");
  EXPECT_FALSE(window.findChild<QLabel*>("1032")->pixmap().isNull());
  bool found = false;
  // The text is looked for in all labels, and |= keeps a match once it is found.
  for (QLabel* label : window.findChildren<QLabel*>()) found |= label->text() == "Connecting to Remote System....";
  EXPECT_TRUE(found);
}

TEST(TaggingWarningDialog, CarriesTheTextAndLeadsToTheHelp) {
  HelpRecorder help;
  TaggingWarningDialog dialog("Enable it first.");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "IEEE 802.1p Tagging");
  EXPECT_EQ(dialog.findChild<QLabel*>("1028")->text(), "Enable it first.");
  // A child of a hidden window is never visible, so this check means something only because the
  // dialog was shown first.
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("1022")->isVisible());
  EXPECT_FALSE(dialog.findChild<QLabel*>("1029")->pixmap().isNull());
  dialog.findChild<QPushButton*>("1042")->click();
  // The address joins the recorder's help file with the topic number, here 10009.
  EXPECT_EQ(help.urls, (std::vector<std::string>{"file:///opt/app/priority.html#context-10009"}));
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_FALSE(dialog.isVisible());
}

class PropertySheetTest : public ::testing::Test {
 protected:
  PropertySheetTest()
      : dir_("sheet"),
        machine_(halvane::test::makeTestMachine(dir_.path() / "m", winsys::OsPreset::W2k)),
        loop_(winsys::makeVirtualTimeLoop()),
        store_(machine_->registry(), service_, reporter_),
        session_{"", {{"NIC", "eth0", 0}}, {}, service_, store_} {
    // Starts out as Enabled, so the fixture itself brings no pending change.
    model::FilterEntry entry;
    entry.name = "Voice";
    entry.state = model::FilterState::Enabled;
    session_.filters.append(entry);
  }

  // Declared in the order in which they build on each other: the machine lives in the folder, the
  // store uses the machine's registry, and the session uses the store. Destruction runs the other
  // way round.
  halvane::test::TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::unique_ptr<winsys::EventLoop> loop_;
  test::FakeTrafficClassService service_;
  test::RecordingReporter reporter_;
  model::FilterStore store_;
  model::AppletSession session_;
};

TEST_F(PropertySheetTest, TwoPagesInOrderAndTheStatisticsRefreshOnlyWhileShown) {
  HelpRecorder help;
  PropertySheet sheet(session_, *loop_);
  EXPECT_EQ(sheet.windowTitle(), "Halvane(R) Quelltide");
  ASSERT_EQ(sheet.tabs()->count(), 2);
  EXPECT_EQ(sheet.tabs()->tabText(0), "Priority Filters");
  EXPECT_EQ(sheet.tabs()->widget(0)->objectName(), "104");
  EXPECT_EQ(sheet.tabs()->tabText(1), "Statistics");
  sheet.show();
  EXPECT_FALSE(sheet.statisticsPage()->refreshing());
  // Button 9 asks for help on the page in front: topic 1000 for the filters now, and 2000 once the
  // statistics are shown.
  sheet.findChild<QPushButton*>("9")->click();
  sheet.tabs()->setCurrentIndex(1);
  EXPECT_TRUE(sheet.statisticsPage()->refreshing());
  // The row is there as soon as the tab changes; the test never runs loop_.
  EXPECT_EQ(sheet.statisticsPage()->list()->topLevelItemCount(), 1);
  sheet.findChild<QPushButton*>("9")->click();
  EXPECT_EQ(help.urls, (std::vector<std::string>{"file:///opt/app/priority.html#context-1000",
                                                 "file:///opt/app/priority.html#context-2000"}));
  sheet.tabs()->setCurrentIndex(0);
  EXPECT_FALSE(sheet.statisticsPage()->refreshing());
  sheet.tabs()->setCurrentIndex(1);
  // Pressed while the statistics are in front, to show that closing the sheet stops the refresh
  // just as changing the tab does.
  sheet.findChild<QPushButton*>("2")->click();  // Cancel
  EXPECT_FALSE(sheet.statisticsPage()->refreshing());
}

TEST_F(PropertySheetTest, OkAndApplyCommitThePendingChanges) {
  model::FilterEntry entry;
  entry.name = "New";
  entry.state = model::FilterState::NewEnabled;
  // Keeps a reference to the stored entry to watch its state change, so nothing more may be
  // appended while it is in use.
  model::FilterEntry& added = session_.filters.append(entry);
  PropertySheet sheet(session_, *loop_);
  sheet.show();
  QPushButton* apply = sheet.findChild<QPushButton*>("12321");
  // A filter was already pending before the sheet was built, but Apply waits for the page's
  // modified() signal and does not look at the filter states.
  EXPECT_FALSE(apply->isEnabled());  // nothing changed on the page yet
  emit sheet.filtersPage()->modified();  // as a change on the page does
  ASSERT_TRUE(apply->isEnabled());
  apply->click();
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_EQ(added.state, model::FilterState::Enabled);
  EXPECT_TRUE(service_.holds("New"));
  // Changed without modified(), so Apply stays disabled; OK has to commit the change all the same.
  added.state = model::FilterState::DisablePending;
  sheet.findChild<QPushButton*>("1")->click();  // OK
  EXPECT_EQ(added.state, model::FilterState::Disabled);
  EXPECT_FALSE(sheet.isVisible());
}

TEST(HelpUrl, PointsAtTheContextsTopicBesideTheModule) {
  // Keeps the module's folder and base name and changes just the extension.
  EXPECT_EQ(helpFileBeside("/usr/lib/halvane/priority.cpl"), "/usr/lib/halvane/priority.html");
  EXPECT_EQ(helpUrl("/usr/lib/halvane/priority.html", 2000).toString(),
            "file:///usr/lib/halvane/priority.html#context-2000");
}

}  // namespace
}  // namespace priority::ui
