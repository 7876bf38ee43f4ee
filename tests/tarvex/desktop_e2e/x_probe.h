// Looks at a display from outside, as another program would: top-level
// windows found by the class part of WM_CLASS (also under a window
// manager's frames), and keys pressed through XTest.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvex::test {

class XProbe {
 public:
  XProbe() : display_(::XOpenDisplay(nullptr)) {}
  ~XProbe() {
    if (display_) ::XCloseDisplay(display_);
  }
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool open() const { return display_ != nullptr; }
  ::Display* display() const { return display_; }

  // The windows whose WM_CLASS class part is `className`: mapped ones, or
  // also those not shown (a minimised window on a server without a window
  // manager is unmapped).
  std::vector<Window> windowsOfClass(const std::string& className, bool shownOnly = true) {
    std::vector<Window> found;
    collect(DefaultRootWindow(display_), className, shownOnly, found);
    return found;
  }

  // Waits (bounded, polling the server) for a mapped window of the class.
  std::optional<Window> waitForClass(const std::string& className, std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      auto windows = windowsOfClass(className);
      if (!windows.empty()) return windows.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  std::string caption(Window window) {
    char* name = nullptr;
    std::string text;
    if (::XFetchName(display_, window, &name) && name) text = name;
    if (name) ::XFree(name);
    return text;
  }

  // Gives `window` the keyboard focus and presses and releases `keysym`.
  void pressKey(Window window, KeySym keysym) {
    ::XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    ::XSync(display_, False);
    const KeyCode code = ::XKeysymToKeycode(display_, keysym);
    ::XTestFakeKeyEvent(display_, code, True, CurrentTime);
    ::XTestFakeKeyEvent(display_, code, False, CurrentTime);
    ::XSync(display_, False);
  }

 private:
  void collect(Window window, const std::string& className, bool shownOnly, std::vector<Window>& found) {
    XClassHint hint{};
    if (::XGetClassHint(display_, window, &hint)) {
      const bool match = hint.res_class && className == hint.res_class;
      if (hint.res_name) ::XFree(hint.res_name);
      if (hint.res_class) ::XFree(hint.res_class);
      XWindowAttributes attributes;
      if (match && (!shownOnly || (::XGetWindowAttributes(display_, window, &attributes) &&
                                   attributes.map_state == IsViewable)))
        found.push_back(window);
    }
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!::XQueryTree(display_, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) collect(children[i], className, shownOnly, found);
    if (children) ::XFree(children);
  }

  ::Display* display_;
};

}  // namespace tarvex::test
