/*
 * Lists the enabled filters with a packet count for each, summed over the adapters and refreshed
 * by a loop timer. activate rebuilds the rows, starts the timer and fills in the counts;
 * deactivate stops the timer and leaves the rows alone. Each row remembers its filter's index in
 * filters_, which the refresh uses to find the entry again.
 */
#include "ui/statistics_page.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "resources/string_table.h"

namespace priority::ui {

namespace {
QString text(int id) { return QString::fromLatin1(resources::appletString(id)); }
// Holds the filter's index in filters_, because a row number does not match it once entries are
// skipped.
constexpr int kEntryRole = Qt::UserRole;
}  // namespace

std::uint64_t packetCountOverAdapters(model::TrafficClassService& service, const model::AdapterList& adapters,
                                      const model::FilterEntry& entry) {
  // The record carries the filter and its settings into the query and brings the counters back;
  // one record serves all adapters.
  TrafficClassRecord record{};
  record.filter = entry.filter;
  record.settings = entry.settings;
  std::uint64_t sum = 0;
  // An adapter whose query fails adds nothing: results of 10, a failure and 5 give 15.
  for (const model::AdapterEntry& adapter : adapters)
    if (service.getTrafficClassStats(adapter.deviceName.c_str(), &record) == BROLT_SUCCESS) sum += record.counters[1];
  return sum;
}

StatisticsPage::StatisticsPage(model::TrafficClassService& service, const model::AdapterList& adapters,
                               const model::FilterList& filters, winsys::EventLoop& loop, QWidget* parent)
    : QWidget(parent), service_(service), adapters_(adapters), filters_(filters), loop_(loop) {
  setObjectName(QStringLiteral("105"));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("1017"));
  list_->setAccessibleName(QStringLiteral("Filters and packet counts"));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setColumnCount(2);
  list_->setHeaderLabels({text(resources::kStrColumnFilter), text(resources::kStrColumnPacketCount)});
  list_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  list_->header()->setStretchLastSection(false);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  auto* version = new QLabel(text(resources::kStrAppletName) + QStringLiteral(" ") + text(resources::kStrVersion), this);
  version->setObjectName(QStringLiteral("1052"));
  auto* legal = new QLabel(text(resources::kStrLegalNotice), this);
  legal->setObjectName(QStringLiteral("1053"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(separator);
  layout->addWidget(version);
  layout->addWidget(legal);

  // The callback captures this page, so the destructor has to destroy the timer.
  timer_ = loop_.createTimer(kStatisticsPeriod, [this] { updateCounts(); });
}

StatisticsPage::~StatisticsPage() { loop_.destroyTimer(timer_); }

void StatisticsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The list's width is used for the columns, so they are set on showing rather than in the
  // constructor.
  if (!columnsSet_) setUpColumns();
}

void StatisticsPage::setUpColumns() {
  // Half the list's width plus 50 for the names, minus 54 for the counts.
  const int half = list_->width() / 2;
  list_->setColumnWidth(0, half + 50);
  list_->setColumnWidth(1, half - 54);
  // Done once only, so widths the user drags later survive switching tabs.
  columnsSet_ = true;
}

void StatisticsPage::activate() {
  if (!columnsSet_) setUpColumns();
  // The rows have to exist before the counts are written, and filling them on each activation
  // picks up filters switched on or off meanwhile.
  fillList();
  loop_.setEnabled(timer_, true);
  // Fills the counts at once, which would otherwise stay blank until the timer first fires.
  updateCounts();
}

void StatisticsPage::deactivate() { loop_.setEnabled(timer_, false); }

bool StatisticsPage::refreshing() const { return loop_.isEnabled(timer_); }

void StatisticsPage::fillList() {
  list_->clear();
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    const model::FilterEntry& entry = filters_.at(i);
    // With entries enabled, disabled, enabled, rows 0 and 1 carry the indexes 0 and 2.
    if (entry.state != model::FilterState::Enabled) continue;
    auto* item = new QTreeWidgetItem(list_, {QString::fromLatin1(entry.name.c_str()), QString()});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, kEntryRole, QVariant::fromValue(static_cast<qulonglong>(i)));
  }
}

// Queries each adapter once per row, so 3 filters on 2 adapters cost 6 calls per tick. The stored
// indexes hold only while filters_ keeps its order; a change there needs fillList first.
void StatisticsPage::updateCounts() {
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    const auto index = static_cast<std::size_t>(item->data(0, kEntryRole).toULongLong());
    const std::uint64_t count = packetCountOverAdapters(service_, adapters_, filters_.at(index));
    item->setText(1, QString::number(count));
  }
}

}  // namespace priority::ui
