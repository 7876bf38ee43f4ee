/*
 * Turns mouse and keyboard input on a one-column tree into two requests, toggle and properties,
 * and leaves the change itself to whoever connects to the signals. checkImageRect asks the style
 * where an item's icon is drawn, and both mouse handlers test the click against that area.
 */
#include "ui/filter_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "ui/check_images.h"

namespace priority::ui {

FilterListView::FilterListView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(kCheckImageSize, kCheckImageSize));
  setUniformRowHeights(true);
  header()->setStretchLastSection(false);
}

// Rebuilds the style option for the row and lets the style place the icon, so the hit area follows
// the platform style. A null item gives an empty rectangle, which contains no point.
QRect FilterListView::checkImageRect(QTreeWidgetItem* item) const {
  if (!item) return {};
  const QModelIndex index = indexFromItem(item);
  QStyleOptionViewItem option;
  option.initFrom(this);
  option.rect = visualRect(index);
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  option.decorationSize = iconSize();
  option.decorationPosition = QStyleOptionViewItem::Left;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  option.icon = item->icon(0);
  option.text = item->text(0);
  option.font = font();
  option.fontMetrics = fontMetrics();
  return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void FilterListView::mousePressEvent(QMouseEvent* event) {
  // The base class goes first, so the clicked row is already selected when toggleRequested is
  // emitted.
  QTreeWidget::mousePressEvent(event);
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item && event->button() == Qt::LeftButton && checkImageRect(item).contains(event->position().toPoint()))
    emit toggleRequested(item);
}

void FilterListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  // A double-click on the image is two toggles, not a request for properties.
  if (item && event->button() == Qt::LeftButton && !checkImageRect(item).contains(event->position().toPoint())) {
    emit propertiesRequested(item);
    return;
  }
  // Qt sends the second press of a double-click here and not to mousePressEvent, so it is passed
  // on to count as a toggle.
  mousePressEvent(event);
}

void FilterListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (!selected.isEmpty()) emit toggleRequested(selected.last());
    // Returning here keeps the space bar from the tree's own key handling, even with nothing
    // selected.
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void FilterListView::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  setColumnWidth(0, width() - 5);
}

}  // namespace priority::ui
