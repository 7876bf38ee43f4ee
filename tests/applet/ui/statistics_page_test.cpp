/*
 * Checks a page that lists enabled filters with their packet counts summed over the adapters, and
 * reads them again every two seconds while active. A fake service supplies counts keyed by adapter
 * and filter name, and a virtual-time loop drives the refresh timer without real waiting. Tests
 * change the service or the filter list after the page is built; activate() or the next timer tick
 * then brings the change into the rows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include "fake_traffic_class_service.h"
#include "ui/statistics_page.h"

namespace priority::ui {
namespace {

using model::FilterEntry;
using model::FilterState;
using test::FakeTrafficClassService;

class StatisticsPageTest : public ::testing::Test {
 protected:
  StatisticsPageTest() : loop_(winsys::makeVirtualTimeLoop()) {
    adapters_ = {{"First NIC", "eth0", 1}, {"Second NIC", "eth1", 0}};
    add("Voice", FilterState::Enabled, 1);
    add("Off", FilterState::Disabled, 2);
    // Newly added but not yet Enabled, so like "Off" it must stay out of the list.
    add("Pending", FilterState::NewEnabled, 3);
    add("Video", FilterState::Enabled, 4);
    page_ = std::make_unique<StatisticsPage>(service_, adapters_, filters_, *loop_);
    page_->resize(400, 300);
    page_->show();
  }

  // Registers the filter on both sides, in the page's list and among the service's classes,
  // whatever its state.
  void add(const std::string& name, FilterState state, std::uint8_t tag) {
    FilterEntry entry;
    entry.name = name;
    entry.state = state;
    entry.filter.kind = FILTER_KIND_IP;
    entry.filter.tag = tag;
    filters_.append(entry);
    service_.classes.push_back({name, entry.filter, entry.settings});
  }

  std::vector<std::string> rows() {
    std::vector<std::string> result;
    for (int i = 0; i < page_->list()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = page_->list()->topLevelItem(i);
      result.push_back((item->text(0) + "=" + item->text(1)).toStdString());
    }
    return result;
  }

  // Runs the loop until every timer due within `span` from now has fired:
  // the virtual clock only passes that point on its way to a later timer.
  void runFor(winsys::Milliseconds span) {
    const auto until = loop_->now() + span;
    loop_->runNested([&] { return loop_->now() > until; });
  }

  std::unique_ptr<winsys::EventLoop> loop_;
  FakeTrafficClassService service_;
  model::AdapterList adapters_;
  model::FilterList filters_;
  // Declared last so that it is destroyed first, while the loop, service and lists handed to it
  // still exist.
  std::unique_ptr<StatisticsPage> page_;
};

TEST_F(StatisticsPageTest, ListsOnlyEnabledFiltersWithCountsSummedOverAdapters) {
  service_.packetCounts[{"eth0", "Voice"}] = 10;
  service_.packetCounts[{"eth1", "Voice"}] = 32;
  service_.packetCounts[{"eth1", "Video"}] = 5;
  page_->activate();
  // Voice is 10 + 32 = 42. Video has no count set for eth0 and shows just the 5 from eth1.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Voice=42", "Video=5"}));
}

TEST_F(StatisticsPageTest, RefreshesEveryTwoSecondsWhileActive) {
  page_->activate();
  EXPECT_EQ(rows().at(0), "Voice=0");
  service_.packetCounts[{"eth0", "Voice"}] = 7;
  runFor(winsys::Milliseconds(1999));
  EXPECT_EQ(rows().at(0), "Voice=0");
  runFor(winsys::Milliseconds(1));
  EXPECT_EQ(rows().at(0), "Voice=7");
  service_.packetCounts[{"eth0", "Voice"}] = 9;
  runFor(winsys::Milliseconds(2000));
  EXPECT_EQ(rows().at(0), "Voice=9");
}

TEST_F(StatisticsPageTest, DeactivatedItStopsAndActivatedAgainItRebuildsAtOnce) {
  page_->activate();
  page_->deactivate();
  EXPECT_FALSE(page_->refreshing());
  service_.packetCounts[{"eth0", "Voice"}] = 3;
  // Cleared after deactivation, so any call recorded from here on would come from a timer still
  // running.
  service_.calls.clear();
  runFor(winsys::Milliseconds(0));  // nothing armed: returns at once
  EXPECT_TRUE(service_.calls.empty());
  filters_.at(1).state = FilterState::Enabled;  // enabled by an apply meanwhile
  page_->activate();
  EXPECT_TRUE(page_->refreshing());
  // Rows follow the order of the filter list, so "Off" appears between the other two once enabled.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Voice=3", "Off=0", "Video=0"}));
}

TEST_F(StatisticsPageTest, FailedCallsAddNothingAndAreNotReported) {
  service_.packetCounts[{"eth0", "Voice"}] = 4;
  service_.packetCounts[{"eth1", "Voice"}] = 6;
  // Only the first query fails, so the 4 from eth0 is lost and the 6 from eth1 still counts.
  service_.failNext["stats"] = BROLT_E_NO_DEVICE;  // eth0 for Voice
  page_->activate();
  EXPECT_EQ(rows().at(0), "Voice=6");
  service_.failAlways["stats"] = BROLT_E_SERVICE;
  runFor(winsys::Milliseconds(2000));
  // Voice falls from 6 to 0 because each refresh sums afresh instead of keeping the last good
  // count.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Voice=0", "Video=0"}));
}

TEST_F(StatisticsPageTest, WithNoEnabledFilterTheListIsEmptyAndTheTimerStillRuns) {
  filters_.forEach([](FilterEntry& e) { e.state = FilterState::Disabled; });
  page_->activate();
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(page_->refreshing());
}

TEST_F(StatisticsPageTest, SumsPastThirtyTwoBits) {
  service_.packetCounts[{"eth0", "Voice"}] = 0xFFFFFFF0u;
  service_.packetCounts[{"eth1", "Voice"}] = 0x20u;
  page_->activate();
  // 4294967280 + 32 = 4294967312; a 32-bit sum would wrap to 16.
  EXPECT_EQ(rows().at(0), "Voice=4294967312");
}

TEST_F(StatisticsPageTest, ColumnsVersionAndNotice) {
  page_->activate();
  QTreeWidget* list = page_->list();
  EXPECT_EQ(list->objectName(), "1017");
  EXPECT_EQ(list->headerItem()->text(0), "Filter");
  EXPECT_EQ(list->headerItem()->text(1), "Packet Count");
  // For a list 380 wide, half is 190 and the columns are 240 and 136, together 4 less than the
  // list.
  const int half = list->width() / 2;
  EXPECT_EQ(list->columnWidth(0), half + 50);
  EXPECT_EQ(list->columnWidth(1), half - 54);
  EXPECT_EQ(page_->findChild<QLabel*>("1052")->text(), "Halvane(R) Quelltide 1.11");
  EXPECT_FALSE(page_->findChild<QLabel*>("1053")->text().isEmpty());
}

}  // namespace
}  // namespace priority::ui
