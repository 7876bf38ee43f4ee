// The applet's property sheet ("Halvane(R) Quelltide"): the "Priority
// Filters" page (104) and the "Statistics" page (105), with OK, Cancel,
// Apply and Help. OK and Apply commit the pending filter changes; Apply is
// enabled while the filters page has changes pending.
#pragma once

#include <QDialog>

#include "model/run_applet.h"
#include "winsys/event_loop.h"

class QPushButton;
class QTabWidget;

namespace priority::ui {

class FiltersPage;
class StatisticsPage;

class PropertySheet : public QDialog {
  Q_OBJECT

 public:
  PropertySheet(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent = nullptr);
  ~PropertySheet() override;

  QTabWidget* tabs() const { return tabs_; }
  FiltersPage* filtersPage() const { return filtersPage_; }
  StatisticsPage* statisticsPage() const { return statistics_; }
  void apply();
  void help();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void pageChanged(int index);

  model::AppletSession& session_;
  QTabWidget* tabs_;
  FiltersPage* filtersPage_;
  QPushButton* apply_;
  StatisticsPage* statistics_;
  int activeIndex_ = -1;
};

}  // namespace priority::ui
