/*
 * Puts up each window the applet asks for and turns the outcome into the model's terms. Dialogs
 * live on the stack for the length of runModal; the connecting window is the one kept between
 * calls, owned through connecting_ and made on demand.
 */
#include "ui/qt_shell.h"

#include <QApplication>

#include "ui/applet_icon.h"
#include "ui/applet_messages.h"
#include "ui/connecting_window.h"
#include "ui/local_or_remote_dialog.h"
#include "ui/modal.h"
#include "ui/property_sheet.h"
#include "winsys/qt/window_class.h"

namespace priority::ui {
namespace {

void prepare(QWidget& window) {
  window.setWindowIcon(appletIcon());
  winsys::qt::setWindowClass(window, "Quelltide", "priority");
}

}  // namespace

QtShell::QtShell(winsys::EventLoop& loop) : loop_(loop) {}
QtShell::~QtShell() { delete connecting_; }

void QtShell::showMessage(const std::string& text) { showAppletMessage(nullptr, QString::fromStdString(text)); }

model::AppletShell::LocalOrRemote QtShell::askLocalOrRemote() {
  LocalOrRemoteDialog dialog;
  LocalOrRemote answer;
  // Closing without OK returns the answer as default-constructed, with neither choice nor address
  // filled in.
  if (runModal(dialog, loop_) != QDialog::Accepted) return answer;
  answer.choice = dialog.remoteChosen() ? Choice::Remote : Choice::Local;
  answer.address = dialog.address();
  return answer;
}

void QtShell::showConnecting() {
  // A second call reuses the window that is already there.
  if (!connecting_) connecting_ = new ConnectingWindow;
  prepare(*connecting_);
  connecting_->show();
  // Painted before the blocking connection starts.
  QApplication::processEvents();
}

void QtShell::hideConnecting() {
  delete connecting_;
  // Reset so that the destructor does not delete it again and a later showConnecting makes a new
  // one.
  connecting_ = nullptr;
}

void QtShell::runPropertySheet(model::AppletSession& session) {
  PropertySheet sheet(session, loop_);
  runModal(sheet, loop_);
}

}  // namespace priority::ui
