// The filters page's list (control 1000): one column without a header, each
// item a filter with its check image. A click on the image or the space bar
// asks for a toggle, a double-click on the text for the properties.
#pragma once

#include <QTreeWidget>

namespace priority::ui {

class FilterListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FilterListView(QWidget* parent = nullptr);

  // Where the item's check image is drawn, in viewport coordinates.
  QRect checkImageRect(QTreeWidgetItem* item) const;

 signals:
  void toggleRequested(QTreeWidgetItem* item);
  void propertiesRequested(QTreeWidgetItem* item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace priority::ui
