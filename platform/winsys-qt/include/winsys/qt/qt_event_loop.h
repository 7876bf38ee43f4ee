// The event loop of the windowed programs: the same timers, posted tasks and
// modal nesting as the headless loops (winsys/event_loop.h), while Qt's
// events (painting, input, X11) are handled whenever the loop waits. A modal
// window shows without a loop of its own and waits with runNested(), so the
// program's timers keep firing under it in their order.
#pragma once

#include <memory>

#include "winsys/event_loop.h"

namespace winsys::qt {

// Needs the QApplication to exist for as long as the loop does.
// Real time: waits on Qt's event dispatcher for the next batch of events or
// the next timer's due time, whichever comes first.
// Virtual time: Qt's pending events are handled, then the clock jumps to the
// next timer without waiting; when no timer is armed and nothing is posted,
// it waits for the user only while a window is there to be answered.
std::unique_ptr<EventLoop> makeQtEventLoop(bool virtualTime);

}  // namespace winsys::qt
