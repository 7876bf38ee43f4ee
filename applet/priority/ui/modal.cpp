/*
 * Shows the dialog without blocking, then nests the given loop until it is hidden, whether by
 * accept, reject or its frame.
 */
#include "ui/modal.h"

#include "ui/applet_icon.h"
#include "winsys/qt/window_class.h"

namespace priority::ui {

int runModal(QDialog& dialog, winsys::EventLoop& loop) {
  dialog.setWindowIcon(appletIcon());
  winsys::qt::setWindowClass(dialog, "Quelltide", "priority");
  dialog.setModal(true);
  dialog.show();
  loop.runNested([&] { return !dialog.isVisible(); });
  return dialog.result();
}

}  // namespace priority::ui
