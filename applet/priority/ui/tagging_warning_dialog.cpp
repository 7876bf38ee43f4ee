/*
 * Builds the modal tagging warning and routes requests for it through a replaceable function.
 * showTaggingWarning() calls whatever taggingWarningSink() holds, which at first is a lambda that
 * runs the dialog until the user closes it.
 */
#include "ui/tagging_warning_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "ui/help.h"

namespace priority::ui {

TaggingWarningDialog::TaggingWarningDialog(const QString& text, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("145"));
  setWindowTitle(QStringLiteral("IEEE 802.1p Tagging"));
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("1029"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  icon->setAccessibleName(QStringLiteral("Stop"));
  auto* message = new QLabel(text, this);
  message->setObjectName(QStringLiteral("1028"));
  message->setWordWrap(true);
  // Kept hidden: no preference stands behind it.
  auto* dontShow = new QCheckBox(QStringLiteral("&Don't show this dialog in the future"), this);
  dontShow->setObjectName(QStringLiteral("1022"));
  dontShow->hide();
  auto* howTo = new QPushButton(QStringLiteral("How to enable 802.1p Tagging?"), this);
  howTo->setObjectName(QStringLiteral("1042"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("1"));
  // Enter triggers the default button, so it closes the warning instead of opening help.
  close->setDefault(true);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, Qt::AlignTop);
  layout->addWidget(message, 0, 1, 1, 2);
  layout->addWidget(dontShow, 1, 1, 1, 2);
  layout->addWidget(howTo, 2, 1, Qt::AlignLeft);
  layout->addWidget(close, 2, 2, Qt::AlignRight);
  setMinimumWidth(480);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Opening help does not close the dialog; the warning stays up behind the topic.
  connect(howTo, &QPushButton::clicked, this, [] { openHelp(kHelpEnableTagging); });
}

}  // namespace priority::ui

namespace priority::ui {

// Returned by reference so that a caller can assign another function, which then serves later
// warnings. The static is built with the dialog lambda on the first call.
TaggingWarningSink& taggingWarningSink() {
  static TaggingWarningSink sink = [](QWidget* parent, const QString& text) {
    TaggingWarningDialog dialog(text, parent);
    dialog.exec();
  };
  return sink;
}

void showTaggingWarning(QWidget* parent, const QString& text) {
  // An empty function shows nothing; calling it unchecked would throw std::bad_function_call.
  if (taggingWarningSink()) taggingWarningSink()(parent, text);
}

}  // namespace priority::ui
