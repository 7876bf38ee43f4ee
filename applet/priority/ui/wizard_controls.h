// Small builders for the controls that the wizard's pages share, so that a
// radio button carries its control number and a heading wraps the same way
// on every page.
#pragma once

#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QWidget>

namespace priority::ui::wizard_controls {

// A radio button named by its control number (what tests and the
// accessibility tree find it by).
inline QRadioButton* radio(QWidget* parent, const char* id, const QString& label) {
  auto* button = new QRadioButton(label, parent);
  button->setObjectName(QString::fromLatin1(id));
  return button;
}

// A page's heading text, wrapped to the page's width.
inline QLabel* heading(QWidget* parent, const QString& label) {
  auto* title = new QLabel(label, parent);
  title->setWordWrap(true);
  return title;
}

}  // namespace priority::ui::wizard_controls
