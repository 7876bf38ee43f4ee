// Showing a window modally without a loop of its own: the window is shown
// application-modal and the program's event loop runs nested until it is
// done, so the program's timers (the banner's) keep firing under it.
#pragma once

#include <functional>

#include "winsys/event_loop.h"

class QWidget;

namespace tarvex::desktop {

// Waits (events handled, timers firing) until `window` is mapped and
// exposed on the display, or a short real-time bound passed: an answer
// given in advance is taken only once the window was there to be seen.
void waitUntilShown(QWidget& window);

// Runs the loop nested until `done()`; false when the loop was told to quit
// first (the run is ending).
bool runModal(winsys::EventLoop& loop, const std::function<bool()>& done);

}  // namespace tarvex::desktop
