// Dialog 145, "IEEE 802.1p Tagging": the applet's one warning about 802.1p
// tagging, with the caller's text and a button to the help topic on
// enabling it.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;

namespace priority::ui {

class TaggingWarningDialog : public QDialog {
  Q_OBJECT

 public:
  TaggingWarningDialog(const QString& text, QWidget* parent = nullptr);
};

// Opens the dialog modally with `text`, through taggingWarningSink().
void showTaggingWarning(QWidget* parent, const QString& text);
// Replaceable like the message boxes' sink.
using TaggingWarningSink = std::function<void(QWidget* parent, const QString& text)>;
TaggingWarningSink& taggingWarningSink();

}  // namespace priority::ui
