// Putting a window above all others. Qt's raise() asks politely and, on X11,
// does not always move the window (seen with override-redirect windows and
// no window manager); the window system is told directly there.
#pragma once

class QWidget;

namespace tarvex::desktop {

// `window` (a shown top-level window) to the top of the stacking order.
void raiseAboveAll(QWidget& window);

}  // namespace tarvex::desktop
