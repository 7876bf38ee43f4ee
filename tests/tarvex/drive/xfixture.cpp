// A small X11 program for the window command tests: it opens top-level
// windows with given captions and classes, records the keys they receive,
// and can ask for confirmation before it closes.
//
//   xfixture [--keys FILE] [--confirm] [--close-on KEYSYM] [--delay MS] WINDOW...
//
// WINDOW is "caption|class", "caption|class|hidden" (created, never mapped)
// or "|class" (no caption at all). --delay waits before the windows are
// made. "ready" goes to stdout once every shown window is mapped.
// Each key press and release is a line of FILE: "press <keysym> in
// <caption>" or "release <keysym> in <caption>", the keysym by its X name,
// the caption that of the window the key reached.
// A close request (WM_DELETE_WINDOW) closes the window; with --confirm the
// first request opens a window "Confirm" (class "FixtureConfirm") instead,
// and any key or close request on that one closes every window. A press of
// the --close-on key (an X key symbol name, "Return") closes the window it
// reaches, as a dialog's default button would. The program
// ends when its last window is gone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct WindowWanted {
  std::string caption;
  bool hasCaption = true;
  std::string className;
  bool hidden = false;
};

WindowWanted parseWanted(const std::string& text) {
  WindowWanted wanted;
  const std::size_t bar = text.find('|');
  wanted.caption = text.substr(0, bar);
  wanted.hasCaption = bar != 0;
  if (bar != std::string::npos) {
    std::string rest = text.substr(bar + 1);
    const std::size_t second = rest.find('|');
    wanted.className = rest.substr(0, second);
    wanted.hidden = second != std::string::npos && rest.substr(second + 1) == "hidden";
  }
  return wanted;
}

class Fixture {
 public:
  Fixture(Display* display, std::string keysFile, bool confirm, KeySym closeKey)
      : display_(display), keysFile_(std::move(keysFile)), confirm_(confirm), closeKey_(closeKey) {
    wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wmDelete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
  }

  Window open(const WindowWanted& wanted) {
    Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40 + 30 * int(windows_.size()),
                                        40 + 30 * int(windows_.size()), 300, 120, 1, 0, 0xFFFFFF);
    XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    if (wanted.hasCaption) {
      XStoreName(display_, window, wanted.caption.c_str());
      XChangeProperty(display_, window, netWmName_, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(wanted.caption.data()), int(wanted.caption.size()));
    }
    XClassHint hint;
    std::string name = "xfixture";
    hint.res_name = name.data();
    std::string className = wanted.className;
    hint.res_class = className.data();
    XSetClassHint(display_, window, &hint);
    XSetWMProtocols(display_, window, &wmDelete_, 1);
    if (!wanted.hidden) {
      XMapWindow(display_, window);
      unmapped_.insert(window);
    }
    windows_.insert(window);
    captions_[window] = wanted.caption;
    return window;
  }

  void run() {
    if (unmapped_.empty()) ready();
    while (!windows_.empty()) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case MapNotify:
          if (unmapped_.erase(event.xmap.window) && unmapped_.empty() && !readyTold_) ready();
          break;
        case KeyPress:
        case KeyRelease: key(event.xkey); break;
        case ClientMessage:
          if (event.xclient.message_type == wmProtocols_ &&
              static_cast<Atom>(event.xclient.data.l[0]) == wmDelete_)
            closeRequest(event.xclient.window);
          break;
        case DestroyNotify: windows_.erase(event.xdestroywindow.window); break;
        default: break;
      }
    }
  }

 private:
  void ready() {
    readyTold_ = true;
    std::printf("ready\n");
    std::fflush(stdout);
  }

  void key(XKeyEvent& event) {
    const KeySym keysym = XLookupKeysym(&event, 0);
    char text[8] = {};
    KeySym typed = NoSymbol;
    XLookupString(&event, text, sizeof text - 1, &typed, nullptr);
    const char* name = XKeysymToString(typed != NoSymbol ? typed : keysym);
    if (!keysFile_.empty()) {
      std::ofstream out(keysFile_, std::ios::app);
      out << (event.type == KeyPress ? "press " : "release ") << (name ? name : "?") << " in "
          << captions_[event.window] << "\n";
    }
    if (event.type != KeyPress) return;
    if (event.window == confirmWindow_)
      closeAll();
    else if (closeKey_ != NoSymbol && keysym == closeKey_)
      closeRequest(event.window);
  }

  void closeRequest(Window window) {
    if (window == confirmWindow_) {
      closeAll();
      return;
    }
    if (confirm_ && confirmWindow_ == None) {
      confirmWindow_ = open(WindowWanted{"Confirm", true, "FixtureConfirm", false});
      return;
    }
    if (confirmWindow_ != None) return;  // the question is open
    XDestroyWindow(display_, window);
    XFlush(display_);
  }

  void closeAll() {
    for (Window window : std::set<Window>(windows_)) XDestroyWindow(display_, window);
    XFlush(display_);
  }

  Display* display_;
  std::string keysFile_;
  bool confirm_;
  KeySym closeKey_;
  Atom wmProtocols_, wmDelete_, netWmName_, utf8_;
  std::set<Window> windows_;
  std::map<Window, std::string> captions_;
  std::set<Window> unmapped_;
  Window confirmWindow_ = None;
  bool readyTold_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string keysFile;
  bool confirm = false;
  int delayMs = 0;
  KeySym closeKey = NoSymbol;
  std::vector<WindowWanted> wantedWindows;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keys" && i + 1 < argc)
      keysFile = argv[++i];
    else if (arg == "--confirm")
      confirm = true;
    else if (arg == "--close-on" && i + 1 < argc)
      closeKey = XStringToKeysym(argv[++i]);
    else if (arg == "--delay" && i + 1 < argc)
      delayMs = std::stoi(argv[++i]);
    else
      wantedWindows.push_back(parseWanted(arg));
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xfixture: no display\n");
    return 2;
  }
  Fixture fixture(display, keysFile, confirm, closeKey);
  for (const WindowWanted& wanted : wantedWindows) fixture.open(wanted);
  XFlush(display);
  fixture.run();
  XCloseDisplay(display);
  return 0;
}
