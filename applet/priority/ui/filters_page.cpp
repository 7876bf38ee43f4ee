/*
 * Shows the session's filters and adapters and turns the user's actions into state changes on the
 * filter entries. Each filter row carries the address of its entry; the handlers go from row to
 * entry with entryOf, change the entry, then redraw the row or rebuild the list. Toggle, remove
 * and add emit modified, while a properties change goes through applyPropertiesChange and does
 * not. The page keeps references to the session and the loop, so both must outlive it.
 */
#include "ui/filters_page.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/filter_summary.h"
#include "resources/string_table.h"
#include "ui/check_images.h"
#include "ui/filter_list_view.h"
#include "ui/filter_wizard.h"
#include "ui/help.h"
#include "ui/modal.h"

namespace priority::ui {
namespace {

// The item data role under which a row keeps the address of its FilterEntry.
constexpr int kEntryRole = Qt::UserRole;

QString text(int id) { return QString::fromLatin1(resources::appletString(id)); }

// Sets the image and the spoken state together so that they cannot disagree. Call it after a
// change to entry.state, as rows do not follow their entries by themselves.
void showState(QTreeWidgetItem& item, const model::FilterEntry& entry) {
  const bool ticked = model::shownEnabled(entry.state);
  item.setIcon(0, checkImage(ticked ? kCheckTicked : kCheckEmpty));
  // What a screen reader says beside the name.
  item.setData(0, Qt::AccessibleDescriptionRole, ticked ? QStringLiteral("enabled") : QStringLiteral("disabled"));
}

}  // namespace

FiltersPage::FiltersPage(model::AppletSession& session, winsys::EventLoop& loop, QWidget* parent)
    : QWidget(parent), session_(session), loop_(loop) {
  setObjectName(QStringLiteral("104"));
  auto* intro = new QLabel(
      QStringLiteral("To set up prioritized traffic, use the Add button below.  To enable or disable existing "
                     "priority filters, use the check box next to each priority filter."),
      this);
  intro->setWordWrap(true);
  filters_ = new FilterListView(this);
  filters_->setObjectName(QStringLiteral("1000"));
  filters_->setAccessibleName(QStringLiteral("Priority Filters"));
  add_ = new QPushButton(QStringLiteral("&Add..."), this);
  add_->setObjectName(QStringLiteral("1001"));
  remove_ = new QPushButton(QStringLiteral("&Remove"), this);
  remove_->setObjectName(QStringLiteral("1002"));
  properties_ = new QPushButton(QStringLiteral("&Properties..."), this);
  properties_->setObjectName(QStringLiteral("1003"));
  auto* adaptersLabel = new QLabel(QStringLiteral("Priority Filters will be installed on these adapter(s):"), this);
  adapters_ = new QTreeWidget(this);
  adapters_->setObjectName(QStringLiteral("1004"));
  adapters_->setAccessibleName(QStringLiteral("Adapters"));
  adapters_->setRootIsDecorated(false);
  adapters_->setSelectionMode(QAbstractItemView::SingleSelection);
  adapters_->setColumnCount(2);
  adapters_->setHeaderLabels({text(resources::kStrColumnAdapter), text(resources::kStrColumnPriorityMethod)});
  adapters_->header()->setStretchLastSection(false);
  adaptersLabel->setBuddy(adapters_);
  auto* howTo = new QPushButton(QStringLiteral("How do I enable 802.1p Tagging?"), this);
  howTo->setObjectName(QStringLiteral("1042"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(filters_, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addWidget(properties_);
  layout->addLayout(buttons);
  layout->addWidget(adaptersLabel);
  layout->addWidget(adapters_, 2);
  auto* helpRow = new QHBoxLayout;
  helpRow->addWidget(howTo);
  helpRow->addStretch(1);
  layout->addLayout(helpRow);

  // Default runners, which open the real dialogs. setWizardRunner and setPropertiesRunner can
  // replace them, and an empty function makes the action do nothing.
  runWizard_ = [this] { return runFilterWizard(session_, loop_, this); };
  runProperties_ = [this](const FilterPropertiesDialog::Input& input) {
    FilterPropertiesDialog dialog(input, this);
    runModal(dialog, loop_);
    model::PropertiesChange change;
    if (dialog.levelChanged()) change.level = dialog.newLevel();
    if (dialog.methodChanged()) change.method = dialog.newMethod();
    return change;
  };

  connect(add_, &QPushButton::clicked, this, &FiltersPage::addFilter);
  connect(remove_, &QPushButton::clicked, this, &FiltersPage::removeSelected);
  // With no selection this passes null, which showProperties ignores.
  connect(properties_, &QPushButton::clicked, this, [this] { showProperties(firstSelected()); });
  connect(howTo, &QPushButton::clicked, this, [] { openHelp(kHelpEnableTagging); });
  connect(filters_, &FilterListView::toggleRequested, this, &FiltersPage::toggle);
  connect(filters_, &FilterListView::propertiesRequested, this, &FiltersPage::showProperties);
  connect(filters_, &QTreeWidget::itemSelectionChanged, this, &FiltersPage::selectionChanged);

  // Filling selects each row as it is added, which would leave the last one selected, so
  // clearSelection has to come afterwards.
  fillFilterList();
  fillAdapterList();
  // The page opens with nothing selected.
  filters_->clearSelection();
  selectionChanged();
}

// The pointer is good only while the entry stays at the same address in session_.filters. Code
// that moves or deletes entries must rebuild the list before a row is used again.
model::FilterEntry* FiltersPage::entryOf(QTreeWidgetItem* item) const {
  return item ? reinterpret_cast<model::FilterEntry*>(item->data(0, kEntryRole).value<quintptr>()) : nullptr;
}

// The new row belongs to the tree and becomes the current and selected one, so after a series of
// calls the last row added is selected.
QTreeWidgetItem* FiltersPage::appendItem(model::FilterEntry& entry) {
  auto* item = new QTreeWidgetItem(filters_, {QString::fromStdString(entry.name)});
  item->setData(0, kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(&entry)));
  showState(*item, entry);
  filters_->setCurrentItem(item);
  item->setSelected(true);
  return item;
}

void FiltersPage::fillFilterList() {
  filters_->clear();
  session_.filters.forEach([this](model::FilterEntry& entry) {
    // Entries in a state that is not shown are skipped, so a row's position can differ from the
    // entry's index in session_.filters. That is why rows are matched by address.
    if (model::shownOnFiltersPage(entry.state)) appendItem(entry);
  });
  selectionChanged();
}

void FiltersPage::fillAdapterList() {
  adapters_->clear();
  for (const model::AdapterEntry& adapter : session_.adapters) {
    const int method = adapter.taggingFlag != 0 ? resources::kStrMethodTaggingAndQueue : resources::kStrMethodQueueOnly;
    new QTreeWidgetItem(adapters_, {QString::fromStdString(adapter.displayName), text(method)});
  }
}

void FiltersPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Two equal columns, rounded down: a width of 301 gives 150 each and leaves one pixel over.
  const int half = adapters_->width() / 2;
  adapters_->setColumnWidth(0, half);
  adapters_->setColumnWidth(1, half);
}

// The list allows a single selection, so the first selected item is the whole selection.
QTreeWidgetItem* FiltersPage::firstSelected() const {
  const QList<QTreeWidgetItem*> selected = filters_->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

void FiltersPage::selectionChanged() {
  const bool any = firstSelected() != nullptr;
  remove_->setEnabled(any);
  properties_->setEnabled(any);
}

void FiltersPage::toggle(QTreeWidgetItem* item) {
  model::FilterEntry* entry = entryOf(item);
  if (!entry) return;
  const model::FilterState after = model::stateAfterToggle(entry->state);
  // If the toggle leaves the state as it was, nothing is redrawn and modified is not emitted, so
  // Apply is not enabled for nothing.
  if (after == entry->state) return;
  entry->state = after;
  showState(*item, *entry);
  emit modified();
}

// The entry is marked and not erased here; shownOnFiltersPage decides whether the rebuilt list
// still has a row for it. Afterwards the last row shown is selected, if there is one.
void FiltersPage::removeSelected() {
  model::FilterEntry* entry = entryOf(firstSelected());
  if (!entry) return;
  entry->state = model::stateAfterRemove(entry->state);
  fillFilterList();
  emit modified();
}

// The wizard can end with Finish without adding a filter, so the size before and after tells the
// cases apart. With 4 filters before and 5 after, the new one is read at index 4, which relies on
// new entries going to the end of the list.
void FiltersPage::addFilter() {
  const std::size_t before = session_.filters.size();
  if (!runWizard_ || !runWizard_()) return;
  if (session_.filters.size() == before) return;  // a duplicate: nothing was added
  appendItem(session_.filters.at(session_.filters.size() - 1));
  selectionChanged();
  emit modified();
}

// Collects the entry's values for the dialog and applies what it reports straight to the store. A
// cancelled dialog, or one closed with the same values, leaves before anything is written.
// modified is not emitted, since the change does not wait for Apply.
void FiltersPage::showProperties(QTreeWidgetItem* item) {
  model::FilterEntry* entry = entryOf(item);
  if (!entry || !runProperties_) return;
  FilterPropertiesDialog::Input input;
  input.level = entry->settings.priorityLevel;
  input.method = entry->settings.taggingMethod;
  input.summary = QString::fromStdString(model::buildFilterSummary(entry->name, entry->filter));
  input.taggingAdapters = model::countTaggingAdapters(session_.adapters);
  input.targetAddress = session_.targetAddress;
  const model::PropertiesChange change = runProperties_(input);
  if (!change.any()) return;
  model::applyPropertiesChange(session_.store, session_.filters, *entry, change);
  // Everything pending was committed with it: the list shows what now holds.
  fillFilterList();
  // The refill deleted the old rows, so item must not be used from here on. The entry's address
  // finds its new row and moves the selection back from the last row; if the entry is no longer
  // shown, the selection stays there.
  for (int i = 0; i < filters_->topLevelItemCount(); ++i)
    if (entryOf(filters_->topLevelItem(i)) == entry) {
      filters_->setCurrentItem(filters_->topLevelItem(i));
      filters_->topLevelItem(i)->setSelected(true);
    }
}

// Updates the rows in place, so the selection is kept, unlike with fillFilterList. It neither adds
// nor removes rows.
void FiltersPage::refreshImages() {
  for (int i = 0; i < filters_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = filters_->topLevelItem(i);
    if (const model::FilterEntry* entry = entryOf(item)) showState(*item, *entry);
  }
}

}  // namespace priority::ui
