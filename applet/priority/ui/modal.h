// Runs a dialog modally on the program's event loop, so the loop's timers
// (the statistics refresh) keep running while it is up.
#pragma once

#include <QDialog>

#include "winsys/event_loop.h"

namespace priority::ui {

// Shows `dialog` modal and waits until it has closed; its result.
int runModal(QDialog& dialog, winsys::EventLoop& loop);

}  // namespace priority::ui
