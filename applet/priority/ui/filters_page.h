// The "Priority Filters" page (dialog 104): the filters with their check
// boxes, the adapters with the method each supports, and Add (the filter
// wizard), Remove and Properties. Changes only move entries into pending
// states; the sheet's OK or Apply commits them. A properties change is the
// exception: it is carried out at once (model/properties_change.h).
#pragma once

#include <QWidget>

#include <functional>

#include "model/properties_change.h"
#include "model/run_applet.h"
#include "ui/filter_properties_dialog.h"
#include "winsys/event_loop.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace priority::ui {

class FilterListView;

class FiltersPage : public QWidget {
  Q_OBJECT

 public:
  FiltersPage(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent = nullptr);

  // Runs the filter wizard modally; true when it ended with Finish.
  using WizardRunner = std::function<bool()>;
  // Runs the properties dialog modally; the changes it reports.
  using PropertiesRunner = std::function<model::PropertiesChange(const FilterPropertiesDialog::Input&)>;
  void setWizardRunner(WizardRunner runner) { runWizard_ = std::move(runner); }
  void setPropertiesRunner(PropertiesRunner runner) { runProperties_ = std::move(runner); }

  FilterListView* filterList() const { return filters_; }
  QTreeWidget* adapterList() const { return adapters_; }
  model::FilterEntry* entryOf(QTreeWidgetItem* item) const;

  void addFilter();
  void removeSelected();
  void toggle(QTreeWidgetItem* item);
  void showProperties(QTreeWidgetItem* item);
  // Redraws every item's check image from its entry's state (after an
  // apply, where a failed install leaves an entry Disabled).
  void refreshImages();

 signals:
  // A filter moved into a pending state: the sheet enables Apply.
  void modified();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fillFilterList();
  void fillAdapterList();
  QTreeWidgetItem* appendItem(model::FilterEntry& entry);
  void selectionChanged();
  QTreeWidgetItem* firstSelected() const;

  model::AppletSession& session_;
  winsys::EventLoop& loop_;
  FilterListView* filters_;
  QTreeWidget* adapters_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* properties_;
  WizardRunner runWizard_;
  PropertiesRunner runProperties_;
};

}  // namespace priority::ui
