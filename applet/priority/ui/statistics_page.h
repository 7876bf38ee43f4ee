// The "Statistics" page (dialog 105): for every enabled filter, the packets
// the service counted for its class, summed over all adapters, refreshed
// every 2000 ms on the event loop while the page is the active one.
#pragma once

#include <QWidget>

#include <cstdint>

#include "model/adapters.h"
#include "model/filter_list.h"
#include "model/traffic_class_service.h"
#include "winsys/event_loop.h"

class QTreeWidget;
class QLabel;

namespace priority::ui {

inline constexpr winsys::Milliseconds kStatisticsPeriod{2000};

// Counter 1 of the filter's class summed over the adapters; an adapter whose
// call fails adds nothing.
std::uint64_t packetCountOverAdapters(model::TrafficClassService& service, const model::AdapterList& adapters,
                                      const model::FilterEntry& entry);

class StatisticsPage : public QWidget {
  Q_OBJECT

 public:
  StatisticsPage(model::TrafficClassService& service, const model::AdapterList& adapters,
                 const model::FilterList& filters, winsys::EventLoop& loop, QWidget* parent = nullptr);
  ~StatisticsPage() override;

  // The sheet calls these as the page becomes, and stops being, the active one.
  void activate();
  void deactivate();
  bool refreshing() const;

  QTreeWidget* list() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fillList();
  void updateCounts();
  void setUpColumns();

  model::TrafficClassService& service_;
  const model::AdapterList& adapters_;
  const model::FilterList& filters_;
  winsys::EventLoop& loop_;
  winsys::EventLoop::TimerId timer_ = 0;
  QTreeWidget* list_;
  bool columnsSet_ = false;
};

}  // namespace priority::ui
