/*
 * Lays out one row, the applet icon and then a line of text, with both labels owned by the dialog.
 */
#include "ui/connecting_window.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/applet_icon.h"

namespace priority::ui {

ConnectingWindow::ConnectingWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("147"));
  setWindowTitle(QStringLiteral("Quelltide"));
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("1032"));
  icon->setPixmap(appletIcon().pixmap(32, 32));
  icon->setAccessibleName(QStringLiteral("Quelltide"));
  auto* text = new QLabel(QStringLiteral("Connecting to Remote System...."), this);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(icon);
  // The stretch of 1 gives spare width to the text, so the icon stays at the left.
  layout->addWidget(text, 1);
}

}  // namespace priority::ui
