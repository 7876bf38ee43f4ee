// Dialog 145, "IEEE 802.1p Tagging": the applet's one warning about 802.1p
// tagging, with the caller's text and a button to the help topic on
// enabling it.
#pragma once

#include <QDialog>

class QLabel;

namespace priority::ui {

class TaggingWarningDialog : public QDialog {
  Q_OBJECT

 public:
  TaggingWarningDialog(const QString& text, QWidget* parent = nullptr);
};

}  // namespace priority::ui
