/*
 * Routes the applet's messages through one replaceable function shared by the whole process;
 * status errors are first turned into text by the model.
 */
#include "ui/applet_messages.h"

#include <QMessageBox>

#include "model/status_text.h"
#include "resources/string_table.h"

namespace priority::ui {

namespace {
QString caption() { return QString::fromLatin1(resources::appletString(resources::kStrCaption)); }
}  // namespace

MessageSink& messageSink() {
  static MessageSink sink = [](QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption(), text, QMessageBox::Ok, parent);
    box.exec();
  };
  return sink;
}

void showAppletMessage(QWidget* parent, const QString& text) {
  // A sink set to empty drops the message; calling it unchecked would throw
  // std::bad_function_call.
  if (messageSink()) messageSink()(parent, text);
}

void MessageBoxStatusReporter::showStatusError(BroltStatus status, std::string_view prefix) {
  showAppletMessage(parent_, QString::fromStdString(model::statusErrorText(status, prefix)));
}

}  // namespace priority::ui
