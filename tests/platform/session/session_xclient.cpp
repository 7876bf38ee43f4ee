// A windowed program of a session for the log-off tests: one top-level
// window that says which process made it (_NET_WM_PID, WM_CLIENT_MACHINE),
// as the toolkits' windows say it.
//
//   session_xclient [--refuse] CAPTION
//
// A close request (WM_DELETE_WINDOW) ends the program; with --refuse it is
// ignored, as a program with unsaved work that asks first would keep the
// session. SIGTERM is ignored either way: the window is how this program
// is asked to close.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  bool refuse = false;
  std::string caption = "Session client";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--refuse") == 0)
      refuse = true;
    else
      caption = argv[i];
  }
  ::signal(SIGTERM, SIG_IGN);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 80, 1, 0, 0xFFFFFF);
  XTextProperty name{};
  char* text = caption.data();
  XStringListToTextProperty(&text, 1, &name);
  // Sets WM_CLIENT_MACHINE to this host's name, as toolkits do.
  XSetWMProperties(display, window, &name, &name, argv, argc, nullptr, nullptr, nullptr);
  XFree(name.value);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  XMapWindow(display, window);
  XFlush(display);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == protocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow && !refuse)
      break;
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
