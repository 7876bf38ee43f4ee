/*
 * Tests the page that lists filters and adapters, on a simulated machine with a fake traffic class
 * service that records its calls. Filters are put into the session first, then the page is built,
 * and toggles, removals or edits are checked in three places: the entry's state, what the list
 * shows and the calls that reached the service. Toggling and removing only mark an entry until
 * changes are applied, while a change made in Properties is applied at once. The wizard and the
 * properties dialog are replaced by runner functions, and the last page tests drive the whole
 * property sheet.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "fake_traffic_class_service.h"
#include "model/filter_summary.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "ui/check_images.h"
#include "ui/filter_list_view.h"
#include "ui/filters_page.h"
#include "ui/help.h"
#include "ui/property_sheet.h"

namespace priority::ui {
namespace {

using model::FilterEntry;
using model::FilterState;

// Supplies one session with two adapters, the first able to tag and the second not. The members
// are declared in the order they depend on each other: the machine needs the directory, the store
// needs the registry, service and reporter, and the session needs the store.
class FiltersPageTest : public ::testing::Test {
 protected:
  FiltersPageTest()
      : dir_("filters-page"),
        machine_(halvane::test::makeTestMachine(dir_.path() / "m", winsys::OsPreset::W2k)),
        loop_(winsys::makeVirtualTimeLoop()),
        store_(machine_->registry(), service_, reporter_),
        session_{"", {{"Tagging NIC", "eth0", 1}, {"Plain NIC", "eth1", 0}}, {}, service_, store_} {}

  // Returns a reference into the session's list so that tests can watch the state change. Several
  // tests keep it while adding more filters, so append() must not move entries that are already
  // there.
  FilterEntry& add(const std::string& name, FilterState state, std::uint8_t tag = 1) {
    FilterEntry entry;
    entry.name = name;
    entry.state = state;
    entry.filter.tag = tag;
    entry.filter.kind = FILTER_KIND_IP;
    entry.settings.taggingMethod = CLASS_TAGGING_8021P_AND_QUEUE;
    entry.settings.priorityLevel = 3;
    return session_.filters.append(entry);
  }

  // Showing the page at a fixed size gives the lists a real layout, which the mouse tests need for
  // their coordinates. The counter is connected last, so signals sent while the page is being
  // built are not counted.
  std::unique_ptr<FiltersPage> makePage() {
    auto page = std::make_unique<FiltersPage>(session_, *loop_);
    page->resize(420, 400);
    page->show();
    QObject::connect(page.get(), &FiltersPage::modified, [this] { ++modifiedCount_; });
    return page;
  }

  // "name:ticked" or "name:empty" per item, as the list shows them.
  std::vector<std::string> items(FiltersPage& page) {
    std::vector<std::string> result;
    // The tick exists only as an icon, so it is recognised by comparing rendered pixels with the
    // ticked image. Whatever does not match counts as empty.
    const QImage ticked = checkImage(kCheckTicked).pixmap(16, 16).toImage();
    for (int i = 0; i < page.filterList()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = page.filterList()->topLevelItem(i);
      const bool isTicked = item->icon(0).pixmap(16, 16).toImage() == ticked;
      result.push_back(item->text(0).toStdString() + (isTicked ? ":ticked" : ":empty"));
    }
    return result;
  }

  QPushButton* button(FiltersPage& page, const char* id) { return page.findChild<QPushButton*>(id); }

  void select(FiltersPage& page, int row) {
    // Sets the current item and also selects it explicitly, since the buttons follow the
    // selection.
    page.filterList()->setCurrentItem(page.filterList()->topLevelItem(row));
    page.filterList()->topLevelItem(row)->setSelected(true);
  }

  halvane::test::TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::unique_ptr<winsys::EventLoop> loop_;
  test::FakeTrafficClassService service_;
  test::RecordingReporter reporter_;
  model::FilterStore store_;
  model::AppletSession session_;
  int modifiedCount_ = 0;
};

TEST_F(FiltersPageTest, ListsTheFiltersStillThereWithTheirCheckImages) {
  add("On", FilterState::Enabled);
  add("Off", FilterState::Disabled);
  add("New", FilterState::NewEnabled);
  add("Going", FilterState::RemoveEnabled);
  add("Gone", FilterState::Removed);
  add("Soon", FilterState::EnablePending);
  add("Later", FilterState::DisablePending);
  auto page = makePage();
  // Filters marked for removal or already removed are left out. A pending entry shows the state it
  // is heading for, so EnablePending is ticked and DisablePending is empty before anything is
  // applied.
  EXPECT_EQ(items(*page), (std::vector<std::string>{"On:ticked", "Off:empty", "New:ticked", "Soon:ticked",
                                                    "Later:empty"}));
  EXPECT_TRUE(page->filterList()->isHeaderHidden());
  EXPECT_EQ(page->filterList()->columnWidth(0), page->filterList()->width() - 5);
}

TEST_F(FiltersPageTest, TheAdaptersWithTheMethodEachSupports) {
  auto page = makePage();
  QTreeWidget* adapters = page->adapterList();
  EXPECT_EQ(adapters->headerItem()->text(0), "Adapter");
  EXPECT_EQ(adapters->headerItem()->text(1), "Priority Method");
  ASSERT_EQ(adapters->topLevelItemCount(), 2);
  EXPECT_EQ(adapters->topLevelItem(0)->text(0), "Tagging NIC");
  EXPECT_EQ(adapters->topLevelItem(0)->text(1), "IEEE 802.1p and Halvane(R) Zento");
  EXPECT_EQ(adapters->topLevelItem(1)->text(1), "Halvane(R) Zento only");
  EXPECT_EQ(adapters->columnWidth(0), adapters->width() / 2);
  EXPECT_EQ(adapters->columnWidth(1), adapters->width() / 2);
}

TEST_F(FiltersPageTest, RemoveAndPropertiesFollowTheSelection) {
  add("On", FilterState::Enabled);
  auto page = makePage();
  EXPECT_TRUE(page->filterList()->selectedItems().isEmpty());
  EXPECT_FALSE(button(*page, "1002")->isEnabled());
  EXPECT_FALSE(button(*page, "1003")->isEnabled());
  select(*page, 0);
  EXPECT_TRUE(button(*page, "1002")->isEnabled());
  EXPECT_TRUE(button(*page, "1003")->isEnabled());
  page->filterList()->clearSelection();
  EXPECT_FALSE(button(*page, "1002")->isEnabled());
}

// One row of the toggle table: the state to start from, the state after one click, and the word
// that items() puts after the name at that point.
struct ToggleCase {
  FilterState before;
  FilterState after;
  const char* shown;
};

class FiltersPageToggle : public FiltersPageTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(FiltersPageToggle, AClickOnTheImageTogglesAndASecondOneGoesBack) {
  FilterEntry& entry = add("F", GetParam().before);
  auto page = makePage();
  QTreeWidgetItem* item = page->filterList()->topLevelItem(0);
  // Only a click inside this rectangle toggles. Both clicks use the same point, since the item
  // stays where it is.
  const QRect image = page->filterList()->checkImageRect(item);
  QTest::mouseClick(page->filterList()->viewport(), Qt::LeftButton, {}, image.center());
  EXPECT_EQ(entry.state, GetParam().after);
  EXPECT_EQ(items(*page).at(0), std::string("F:") + GetParam().shown);
  EXPECT_EQ(modifiedCount_, 1);
  QTest::mouseClick(page->filterList()->viewport(), Qt::LeftButton, {}, image.center());
  // The second click restores the exact starting state, not just the tick: Enabled goes to
  // DisablePending and back to Enabled.
  EXPECT_EQ(entry.state, GetParam().before);
  // Back where it was: the apply has nothing to do for it.
  store_.applyFilterChanges(session_.filters);
  EXPECT_TRUE(service_.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FiltersPageToggle,
                         ::testing::Values(ToggleCase{FilterState::Enabled, FilterState::DisablePending, "empty"},
                                           ToggleCase{FilterState::Disabled, FilterState::EnablePending, "ticked"},
                                           ToggleCase{FilterState::NewDisabled, FilterState::NewEnabled, "ticked"}));

TEST_F(FiltersPageTest, AClickOnTheTextSelectsWithoutToggling) {
  FilterEntry& entry = add("A name long enough to click on", FilterState::Enabled);
  auto page = makePage();
  QTreeWidgetItem* item = page->filterList()->topLevelItem(0);
  const QRect row = page->filterList()->visualItemRect(item);
  // 80 pixels from the left edge lies beyond the check image and on the text, which is why the
  // filter has such a long name.
  QTest::mouseClick(page->filterList()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 80, row.center().y()));
  EXPECT_EQ(entry.state, FilterState::Enabled);
  EXPECT_TRUE(item->isSelected());
  EXPECT_EQ(modifiedCount_, 0);
}

TEST_F(FiltersPageTest, TheSpaceBarTogglesTheSelectedFilterAndNothingWithoutOne) {
  FilterEntry& first = add("First", FilterState::Enabled);
  FilterEntry& second = add("Second", FilterState::Disabled);
  auto page = makePage();
  page->filterList()->setFocus();
  // The list has the focus but no selection, so the key has nothing to act on and must not fall
  // back to the first row.
  QTest::keyClick(page->filterList(), Qt::Key_Space);
  EXPECT_EQ(first.state, FilterState::Enabled);
  EXPECT_EQ(second.state, FilterState::Disabled);
  select(*page, 1);
  QTest::keyClick(page->filterList(), Qt::Key_Space);
  EXPECT_EQ(second.state, FilterState::EnablePending);
  EXPECT_EQ(first.state, FilterState::Enabled);
}

TEST_F(FiltersPageTest, RemovingANewFilterForgetsItForGood) {
  add("Kept", FilterState::Enabled);
  FilterEntry& added = add("Fresh", FilterState::NewEnabled);
  auto page = makePage();
  select(*page, 1);
  button(*page, "1002")->click();
  // A new filter was never saved or installed, so it goes straight to Removed and the apply has
  // nothing to undo in the service.
  EXPECT_EQ(added.state, FilterState::Removed);
  EXPECT_EQ(items(*page), (std::vector<std::string>{"Kept:ticked"}));
  EXPECT_EQ(modifiedCount_, 1);
  store_.applyFilterChanges(session_.filters);
  EXPECT_FALSE(service_.holds("Fresh"));
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(FiltersPageTest, RemoveMovesSavedFiltersToTheirRemoveStates) {
  FilterEntry& on = add("On", FilterState::Enabled);
  FilterEntry& off = add("Off", FilterState::Disabled);
  FilterEntry& pending = add("Pending", FilterState::DisablePending);
  auto page = makePage();
  select(*page, 0);
  button(*page, "1002")->click();
  EXPECT_EQ(on.state, FilterState::RemoveEnabled);
  // Row 0 again, because the removed filter has left the list and the next one has moved up.
  select(*page, 0);
  button(*page, "1002")->click();
  EXPECT_EQ(off.state, FilterState::RemoveDisabled);
  select(*page, 0);
  button(*page, "1002")->click();
  // A DisablePending filter is still installed, as the disabling was never applied. It therefore
  // has to be removed like an enabled one.
  EXPECT_EQ(pending.state, FilterState::RemoveEnabled);
  EXPECT_TRUE(items(*page).empty());
  EXPECT_FALSE(button(*page, "1002")->isEnabled());
}

TEST_F(FiltersPageTest, AddAppendsTheWizardsEntryTickedAndSelected) {
  add("Old", FilterState::Enabled);
  auto page = makePage();
  // The runner adds the entry to the session itself and only returns true, so the page has to find
  // the new entry on its own.
  page->setWizardRunner([this] {
    FilterEntry entry;
    entry.name = "From the wizard";
    entry.state = FilterState::NewEnabled;
    session_.filters.append(entry);
    return true;
  });
  button(*page, "1001")->click();
  EXPECT_EQ(items(*page), (std::vector<std::string>{"Old:ticked", "From the wizard:ticked"}));
  EXPECT_TRUE(page->filterList()->topLevelItem(1)->isSelected());
  EXPECT_TRUE(button(*page, "1002")->isEnabled());
  EXPECT_EQ(modifiedCount_, 1);
}

TEST_F(FiltersPageTest, AWizardThatAddedNothingOrWasCancelledChangesNothing) {
  add("Old", FilterState::Enabled);
  auto page = makePage();
  // True means that the wizard was finished, not that it added something, so the page also has to
  // check whether the list has grown.
  page->setWizardRunner([] { return true; });  // Finish with a duplicate: nothing appended
  button(*page, "1001")->click();
  page->setWizardRunner([this] {
    FilterEntry entry;
    entry.name = "Stray";
    session_.filters.append(entry);
    return false;  // not finished: whatever happened is not shown
  });
  button(*page, "1001")->click();
  EXPECT_EQ(items(*page), (std::vector<std::string>{"Old:ticked"}));
  EXPECT_EQ(modifiedCount_, 0);
}

TEST_F(FiltersPageTest, PropertiesGetsTheFilterAndAChangeIsAppliedAtOnce) {
  FilterEntry& entry = add("Web", FilterState::NewEnabled, 7);
  store_.applyFilterChanges(session_.filters);  // saved as 0 and installed
  ASSERT_EQ(entry.state, FilterState::Enabled);
  FilterEntry& other = add("Other", FilterState::NewEnabled, 8);
  // Forgets the calls from the first apply, so that the list compared below holds only what the
  // properties change caused.
  service_.calls.clear();
  auto page = makePage();
  FilterPropertiesDialog::Input seen;
  page->setPropertiesRunner([&](const FilterPropertiesDialog::Input& input) {
    seen = input;
    model::PropertiesChange change;
    // Only the level is set. The method stays unset, which stands for no change.
    change.level = 6;
    return change;
  });
  select(*page, 0);
  button(*page, "1003")->click();
  EXPECT_EQ(seen.level, 3u);
  EXPECT_EQ(seen.method, CLASS_TAGGING_8021P_AND_QUEUE);
  EXPECT_EQ(seen.summary.toStdString(), model::buildFilterSummary("Web", entry.filter));
  // One, because only the first of the two adapters supports tagging.
  EXPECT_EQ(seen.taggingAdapters, 1u);
  // Uninstalled and installed again with the new level, without Apply; the
  // other pending filter went in with it.
  EXPECT_EQ(entry.state, FilterState::Enabled);
  EXPECT_EQ(entry.settings.priorityLevel, 6u);
  EXPECT_EQ(other.state, FilterState::Enabled);
  // The other filter was saved first, in the smallest free number.
  EXPECT_EQ(other.keyName, "0");
  // Web was saved under 0 at first. Taking it out freed that number, Other was saved into it, and
  // Web came back under the next free one, 1. The order of the calls below shows the same
  // sequence.
  EXPECT_EQ(entry.keyName, "1");
  EXPECT_EQ(service_.calls, (std::vector<std::string>{"remove Web on ALL", "add Other on ALL", "add Web on ALL"}));
  EXPECT_EQ(items(*page), (std::vector<std::string>{"Web:ticked", "Other:ticked"}));
}

TEST_F(FiltersPageTest, PropertiesWithoutAChangeDoesNothingAndADoubleClickOpensIt) {
  FilterEntry& entry = add("Web", FilterState::Enabled);
  auto page = makePage();
  int opened = 0;
  page->setPropertiesRunner([&](const FilterPropertiesDialog::Input&) {
    ++opened;
    // A default-constructed change holds neither a level nor a method, so the page must not
    // reinstall the filter.
    return model::PropertiesChange{};
  });
  QTreeWidgetItem* item = page->filterList()->topLevelItem(0);
  const QRect row = page->filterList()->visualItemRect(item);
  // 60 pixels in is on the text and not on the check image, so the double click opens Properties
  // and leaves the state alone.
  QTest::mouseDClick(page->filterList()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 60, row.center().y()));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(entry.state, FilterState::Enabled);
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(FiltersPageTest, TheTaggingHelpButtonOpensItsTopic) {
  std::vector<std::string> urls;
  setHelpFile("/opt/app/priority.html");
  helpOpener() = [&](const QUrl& url) { urls.push_back(url.toString().toStdString()); };
  auto page = makePage();
  button(*page, "1042")->click();
  // The opener refers to the local vector and must not stay in place after the test.
  helpOpener() = nullptr;
  EXPECT_EQ(urls, (std::vector<std::string>{"file:///opt/app/priority.html#context-10009"}));
}

TEST_F(FiltersPageTest, TheSheetAppliesOnOkAndDropsOnCancel) {
  FilterEntry& entry = add("Web", FilterState::Enabled);
  // Puts the filter into the fake service directly, so that the service agrees with the Enabled
  // state the entry starts from.
  service_.install("Web");
  {
    PropertySheet sheet(session_, *loop_);
    sheet.show();
    sheet.filtersPage()->toggle(sheet.filtersPage()->filterList()->topLevelItem(0));
    // "12321" is the Apply button, which becomes available once something has been toggled.
    EXPECT_TRUE(sheet.findChild<QPushButton*>("12321")->isEnabled());
    sheet.findChild<QPushButton*>("2")->click();  // Cancel
  }
  EXPECT_TRUE(service_.holds("Web"));
  EXPECT_EQ(entry.state, FilterState::DisablePending);  // pending, never committed
  // Cancel leaves the entry at DisablePending, and another toggle would only bring it back to
  // Enabled. The state is reset by hand so that the second toggle really asks for disabling.
  entry.state = FilterState::Enabled;
  {
    PropertySheet sheet(session_, *loop_);
    sheet.show();
    sheet.filtersPage()->toggle(sheet.filtersPage()->filterList()->topLevelItem(0));
    sheet.findChild<QPushButton*>("1")->click();  // OK
  }
  EXPECT_FALSE(service_.holds("Web"));
  EXPECT_EQ(entry.state, FilterState::Disabled);
}

TEST_F(FiltersPageTest, AFailedInstallAtApplyShowsTheFilterUnticked) {
  add("Web", FilterState::Disabled);
  PropertySheet sheet(session_, *loop_);
  sheet.show();
  FiltersPage* page = sheet.filtersPage();
  page->toggle(page->filterList()->topLevelItem(0));
  EXPECT_EQ(items(*page), (std::vector<std::string>{"Web:ticked"}));
  // Makes the next add fail. The tick shown while the change was pending has to disappear after
  // Apply, and the failure is reported once.
  service_.failNext["add"] = BROLT_E_NO_DEVICE;
  sheet.findChild<QPushButton*>("12321")->click();
  EXPECT_EQ(items(*page), (std::vector<std::string>{"Web:empty"}));
  EXPECT_EQ(reporter_.shown.size(), 1u);
}

TEST(CheckImages, TwoImagesOverMagentaWhichTheListMasksOut) {
  const QImage bitmap = checkBitmap();
  // Two images of 16 by 16 pixels lie side by side, so x = 0 and x = 16 are the left edges of the
  // first and the second.
  EXPECT_EQ(bitmap.size(), QSize(32, 16));
  EXPECT_EQ(bitmap.pixel(0, 0), kCheckMaskColour);
  EXPECT_EQ(bitmap.pixel(16, 0), kCheckMaskColour);
  EXPECT_NE(bitmap.pixel(8, 5), kCheckMaskColour);
  const QImage empty = checkImage(kCheckEmpty).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  // The corner has the mask colour in the bitmap and must come out fully transparent, while the
  // middle of the box stays opaque.
  EXPECT_EQ(qAlpha(empty.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(empty.pixel(8, 8)), 255);
  // The two images have to differ, or items() could not tell a ticked filter from an empty one.
  EXPECT_NE(checkImage(kCheckEmpty).pixmap(16, 16).toImage(), checkImage(kCheckTicked).pixmap(16, 16).toImage());
}

}  // namespace
}  // namespace priority::ui
