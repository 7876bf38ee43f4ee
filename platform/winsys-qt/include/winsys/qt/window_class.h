// X11 identity of the package's windows, so that other programs (a script's
// WAIT and CLOSE, xdotool, window managers) find them: the class part of
// WM_CLASS (its second string) per window, where Qt gives every window of a
// program the same one.
#pragma once

#include <string_view>

class QWidget;

namespace winsys::qt {

// Creates the native window when needed and sets its WM_CLASS to
// (instanceName, className). Call before the window is first shown: window
// managers read the class when the window is mapped. Does nothing on a
// platform other than X11 (offscreen tests).
void setWindowClass(QWidget& window, std::string_view className, std::string_view instanceName = "tarvex");

// Whether the application runs on an X11 display.
bool onX11();

}  // namespace winsys::qt
