// Whether a window manager looks after the display's windows. Without one,
// nothing would take a window that asks to be minimised off the screen.
#pragma once

namespace tarvex::desktop {

// True on X11 when a manager that follows the desktop conventions has the
// screen (the root window names its check window), and on platforms other
// than X11, which manage their windows themselves.
bool windowManagerRunning();

}  // namespace tarvex::desktop
