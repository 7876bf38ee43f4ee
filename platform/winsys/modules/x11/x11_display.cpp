// The X11 display backend (module winsys-x11.so): window lists from the
// window manager's client list or the root's children, captions and
// classes, activation, the close request, and keys through XTest with the
// current XKB layout.
// The standard headers come first: Xlibint.h defines min and max as macros.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the connection's resource id mask
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef min
#undef max

#include "display_backend.h"

namespace winsys::desktop {
namespace {

// How long activate() waits for the window manager to make the window the
// active one. Window managers answer within a few milliseconds, but one that
// is not scheduled on a busy machine takes longer; the bound only keeps a
// manager that refuses from holding the caller.
constexpr auto kActivationBound = std::chrono::milliseconds(2000);
constexpr auto kActivationPoll = std::chrono::milliseconds(5);

// Windows vanish between a list and the question about them; the errors
// this brings are expected. Errors of our own connection are swallowed,
// those of any other Xlib connection in the process go to the handler that
// was there before.
std::mutex gHandlerMutex;
std::set<Display*> gOurDisplays;
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;

int swallowOurErrors(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(gHandlerMutex);
    if (gOurDisplays.count(display)) return 0;
  }
  return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

void registerDisplay(Display* display) {
  std::lock_guard lock(gHandlerMutex);
  gOurDisplays.insert(display);
  if (!gHandlerInstalled) {
    gPreviousHandler = XSetErrorHandler(&swallowOurErrors);
    gHandlerInstalled = true;
  }
}

void unregisterDisplay(Display* display) {
  std::lock_guard lock(gHandlerMutex);
  gOurDisplays.erase(display);
}

class X11Backend final : public DisplayBackend {
 public:
  explicit X11Backend(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    registerDisplay(display_);
    netClientList_ = atom("_NET_CLIENT_LIST");
    netActiveWindow_ = atom("_NET_ACTIVE_WINDOW");
    netWmName_ = atom("_NET_WM_NAME");
    netSupportingWmCheck_ = atom("_NET_SUPPORTING_WM_CHECK");
    utf8String_ = atom("UTF8_STRING");
    wmProtocols_ = atom("WM_PROTOCOLS");
    wmDeleteWindow_ = atom("WM_DELETE_WINDOW");
    netWmPid_ = atom("_NET_WM_PID");
    int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    hasXkb_ = XkbQueryExtension(display_, &opcode, &event, &error, &xkbMajor, &xkbMinor);
  }
  ~X11Backend() override {
    unregisterDisplay(display_);
    XCloseDisplay(display_);
  }

  std::vector<WindowId> topLevelWindows() override {
    std::vector<WindowId> result;
    const Window manager = windowManagerWindow();
    std::set<Window> frames;
    if (manager != None) {
      // Managed windows in the manager's order (the order they were mapped),
      // then the top-level windows it does not manage (hidden ones, pop-ups),
      // skipping its frames around the managed ones and its own window.
      for (Window client : windowListProperty(root_, netClientList_)) {
        result.push_back(client);
        if (Window frame = topLevelAncestor(client); frame != None) frames.insert(frame);
      }
    }
    std::vector<Window> others;
    for (Window child : rootChildren()) {
      if (frames.count(child) || child == manager) continue;
      if (std::find(result.begin(), result.end(), child) != result.end()) continue;
      others.push_back(child);
    }
    // Ids grow with the order in which programs connected and made their
    // windows; sorted by id the list keeps its order when windows are raised.
    std::sort(others.begin(), others.end());
    result.insert(result.end(), others.begin(), others.end());
    return result;
  }

  std::string captionUtf8(WindowId window) override {
    if (auto name = utf8Property(static_cast<Window>(window), netWmName_)) return *name;
    XTextProperty property{};
    std::string text;
    if (XGetWMName(display_, static_cast<Window>(window), &property) && property.value) {
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success && list) {
        if (count > 0 && list[0]) text = list[0];
        XFreeStringList(list);
      }
      XFree(property.value);
    }
    return text;
  }

  std::string classUtf8(WindowId window) override {
    XClassHint hint{};
    std::string text;
    if (XGetClassHint(display_, static_cast<Window>(window), &hint)) {
      if (hint.res_class) text = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    return text;
  }

  std::uint64_t clientOf(WindowId window) override {
    if (!exists(window)) return 0;
    // The server hands each connection a block of ids: the bits outside the
    // resource mask name the client.
    const XID mask = display_->resource_mask;
    return static_cast<std::uint64_t>(window & ~static_cast<WindowId>(mask));
  }

  bool exists(WindowId window) override {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, static_cast<Window>(window), &attributes) != 0;
  }

  WindowId activate(WindowId window) override {
    const Window target = static_cast<Window>(window);
    if (windowManagerWindow() != None) {
      // The EWMH request; source 2 (a pager) asks the manager to do it
      // without its focus-stealing rules.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = netActiveWindow_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XSync(display_, False);
      const auto until = std::chrono::steady_clock::now() + kActivationBound;
      // The manager's _NET_ACTIVE_WINDOW trails the input focus: just after
      // it mapped another window and gave that the focus, the property still
      // names the old one. Keys sent then would go to the new window, so the
      // focus itself must be inside the target as well.
      while (!(activeWindow() == window && focusIsWithin(target)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kActivationPoll);
    } else {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, target, &attributes) && attributes.map_state == IsViewable) {
        XRaiseWindow(display_, target);
        XSetInputFocus(display_, target, RevertToParent, CurrentTime);
      }
      XSync(display_, False);
    }
    return activeWindow();
  }

  WindowId activeWindow() override {
    if (windowManagerWindow() != None) {
      const auto active = windowListProperty(root_, netActiveWindow_);
      return active.empty() ? 0 : active.front();
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root_) return 0;
    const Window top = topLevelAncestor(focus);
    return top == None ? 0 : top;
  }

  bool requestClose(WindowId window) override {
    const Window target = static_cast<Window>(window);
    if (!exists(window)) return false;
    if (supportsDelete(target)) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = wmProtocols_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(wmDeleteWindow_);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, target, False, NoEventMask, &event);
    } else {
      // A window that takes no close request is closed the way a window
      // without a handler of its own is closed: it is destroyed.
      XDestroyWindow(display_, target);
    }
    XSync(display_, False);
    return true;
  }

  std::uint64_t processOf(WindowId window) override {
    const Window target = static_cast<Window>(window);
    // A process id means something only on the host that made the window.
    XTextProperty machine{};
    if (XGetWMClientMachine(display_, target, &machine) && machine.value) {
      char host[256] = {};
      ::gethostname(host, sizeof host - 1);
      const std::string_view named(reinterpret_cast<const char*>(machine.value), machine.nitems);
      const bool here = named == host;
      XFree(machine.value);
      if (!here) return 0;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint64_t pid = 0;
    if (XGetWindowProperty(display_, target, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<const unsigned long*>(data);
      XFree(data);
    }
    return pid;
  }

  bool capsLockOn() override {
    if (!hasXkb_) return false;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    return (state.locked_mods & LockMask) != 0;
  }

  std::optional<LayoutKey> keyForCharacter(char32_t character) override {
    const KeySym keysym = keysymOf(character);
    if (keysym == NoSymbol || !hasXkb_) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    XkbDescPtr keyboard = XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!keyboard) return std::nullopt;
    std::optional<LayoutKey> best;
    for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
      const int groups = XkbKeyNumGroups(keyboard, keycode);
      if (groups == 0) continue;
      const int group = state.group < groups ? state.group : 0;
      XkbKeyTypePtr type = XkbKeyKeyType(keyboard, keycode, group);
      const int levels = XkbKeyGroupWidth(keyboard, keycode, group);
      for (int level = 0; level < levels; ++level) {
        if (XkbKeySymEntry(keyboard, keycode, level, group) != keysym) continue;
        auto modifiers = modifiersForLevel(type, level);
        if (!modifiers) continue;
        const unsigned shiftState = shiftStateOf(*modifiers);
        if (!best || std::popcount(shiftState) < std::popcount(best->shiftState))
          best = LayoutKey{static_cast<unsigned>(keycode), shiftState};
      }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return best;
  }

  unsigned keycodeForKeysym(unsigned long keysym) override {
    return XKeysymToKeycode(display_, static_cast<KeySym>(keysym));
  }

  void fakeKey(unsigned keycode, bool down) override {
    if (!hasXTest_ || keycode == 0) return;
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
    XFlush(display_);
  }

  void sync() override { XSync(display_, False); }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // The window manager's check window, when a manager runs (EWMH): the
  // root names it and it names itself.
  Window windowManagerWindow() {
    const auto fromRoot = windowListProperty(root_, netSupportingWmCheck_);
    if (fromRoot.empty()) return None;
    const auto fromItself = windowListProperty(static_cast<Window>(fromRoot.front()), netSupportingWmCheck_);
    if (fromItself.empty() || fromItself.front() != fromRoot.front()) return None;
    return static_cast<Window>(fromRoot.front());
  }

  std::vector<WindowId> windowListProperty(Window window, Atom property) {
    std::vector<WindowId> result;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (type == XA_WINDOW && format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
          if (ids[i] != None) result.push_back(ids[i]);
      }
      XFree(data);
    }
    return result;
  }

  std::optional<std::string> utf8Property(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    if (XGetWindowProperty(display_, window, property, 0, 4096, False, utf8String_, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (type == utf8String_ && format == 8) text = std::string(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    return text;
  }

  std::vector<Window> rootChildren() {
    std::vector<Window> result;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) && children) {
      result.assign(children, children + count);
      XFree(children);
    }
    return result;
  }

  // The child of the root that holds `window` (itself when it is one).
  // Whether the keyboard focus is on `target` or a window inside it.
  bool focusIsWithin(Window target) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    for (int depth = 0; depth < 64 && focus != None && focus != PointerRoot && focus != root_; ++depth) {
      if (focus == target) return true;
      Window rootReturn = None, parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, focus, &rootReturn, &parent, &children, &count)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }

  Window topLevelAncestor(Window window) {
    for (int depth = 0; depth < 64; ++depth) {
      Window rootReturn = None, parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) return None;
      if (children) XFree(children);
      if (parent == root_ || parent == None) return window;
      window = parent;
    }
    return None;
  }

  bool supportsDelete(Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    bool supports = false;
    if (XGetWMProtocols(display_, window, &protocols, &count) && protocols) {
      supports = std::find(protocols, protocols + count, wmDeleteWindow_) != protocols + count;
      XFree(protocols);
    }
    return supports;
  }

  // The modifier mask that selects `level` of a key type; nothing when no
  // map entry does (level 0 needs none). Entries that need Caps Lock are
  // passed over: Caps Lock is off while keys are typed.
  static std::optional<unsigned> modifiersForLevel(XkbKeyTypePtr type, int level) {
    if (level == 0) return 0u;
    std::optional<unsigned> best;
    for (int i = 0; i < type->map_count; ++i) {
      const XkbKTMapEntryRec& entry = type->map[i];
      if (!entry.active || entry.level != level || (entry.mods.mask & LockMask)) continue;
      if (!best || std::popcount(entry.mods.mask) < std::popcount(*best)) best = entry.mods.mask;
    }
    return best;
  }

  // Shift state bits from a modifier mask: Shift 1, Control 2, Mod1 (Alt)
  // 4; the third-level shift (Mod5 in the usual layouts, AltGr) is 6.
  static unsigned shiftStateOf(unsigned mask) {
    unsigned state = 0;
    if (mask & ShiftMask) state |= 1;
    if (mask & ControlMask) state |= 2;
    if (mask & Mod1Mask) state |= 4;
    if (mask & (Mod5Mask | Mod3Mask)) state |= 6;
    return state;
  }

  // The key symbol of a Unicode character: Latin-1 characters are their own
  // symbol, the control characters a keyboard types have keys of their own,
  // every other character the Unicode range of key symbols.
  static KeySym keysymOf(char32_t character) {
    switch (character) {
      case U'\b': return XK_BackSpace;
      case U'\t': return XK_Tab;
      case U'\r':
      case U'\n': return XK_Return;
      case 0x1B: return XK_Escape;
      default: break;
    }
    if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return NoSymbol;
    if (character <= 0xFF) return static_cast<KeySym>(character);
    if (character > 0x10FFFF) return NoSymbol;
    return static_cast<KeySym>(0x01000000 | character);
  }

  Display* display_;
  Window root_;
  Atom netClientList_ = None, netActiveWindow_ = None, netWmName_ = None, netSupportingWmCheck_ = None;
  Atom utf8String_ = None, wmProtocols_ = None, wmDeleteWindow_ = None, netWmPid_ = None;
  bool hasXTest_ = false;
  bool hasXkb_ = false;
};

}  // namespace
}  // namespace winsys::desktop

extern "C" __attribute__((visibility("default"))) winsys::desktop::DisplayBackend* winsys_x11_display_backend_v2(
    std::string* error) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (error) *error = "cannot open the display named by DISPLAY";
    return nullptr;
  }
  return new winsys::desktop::X11Backend(display);
}
