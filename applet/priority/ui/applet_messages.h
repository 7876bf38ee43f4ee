// The applet's message boxes: the "Quelltide" caption, and ShowStatusError's
// warning box for a client-library status.
#pragma once

#include <QString>

#include <functional>

#include "model/status_reporter.h"

class QWidget;

namespace priority::ui {

// Shows a message box with the applet's caption, through messageSink().
void showAppletMessage(QWidget* parent, const QString& text);

// Where the applet's message boxes go: a modal warning box by default; tests
// and headless callers replace it to see the texts without a modal window.
using MessageSink = std::function<void(QWidget* parent, const QString& text)>;
MessageSink& messageSink();

class MessageBoxStatusReporter : public model::StatusReporter {
 public:
  explicit MessageBoxStatusReporter(QWidget* parent = nullptr) : parent_(parent) {}
  void showStatusError(BroltStatus status, std::string_view prefix) override;

 private:
  QWidget* parent_;
};

}  // namespace priority::ui
