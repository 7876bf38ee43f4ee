// The applet's message boxes: the "Quelltide" caption, and ShowStatusError's
// warning box for a client-library status.
#pragma once

#include <QString>

#include "model/status_reporter.h"

class QWidget;

namespace priority::ui {

void showAppletMessage(QWidget* parent, const QString& text);

class MessageBoxStatusReporter : public model::StatusReporter {
 public:
  explicit MessageBoxStatusReporter(QWidget* parent = nullptr) : parent_(parent) {}
  void showStatusError(BroltStatus status, std::string_view prefix) override;

 private:
  QWidget* parent_;
};

}  // namespace priority::ui
