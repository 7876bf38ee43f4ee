// What the desktop needs of a window system, in the host's terms: window
// ids, UTF-8 texts and the keyboard's key codes. The X11 implementation
// lives in a module of its own (winsys-x11.so) that is loaded the first time
// a program looks at the desktop, so that programs which never do (and runs
// without a display) do not pay for loading the X libraries.
//
// The module and winsys are built from this one header; kBackendEntry names
// the module's entry point and the version of this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winsys::desktop {

using WindowId = std::uint64_t;

// A key of the current layout that types a character, and the modifiers it
// needs: shift state bits as the system's character-to-key translation
// gives them (1 shift, 2 control, 4 alt; 6 stands for the third-level
// shift, AltGr).
struct LayoutKey {
  unsigned keycode = 0;
  unsigned shiftState = 0;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // Top-level windows in a stable order, hidden ones included.
  virtual std::vector<WindowId> topLevelWindows() = 0;
  virtual std::string captionUtf8(WindowId window) = 0;
  virtual std::string classUtf8(WindowId window) = 0;
  // Windows of one program share a client; 0 when the window is gone.
  virtual std::uint64_t clientOf(WindowId window) = 0;
  virtual bool exists(WindowId window) = 0;

  // Asks for the window to become the active one, and waits (briefly) for
  // it to happen; the active window afterwards.
  virtual WindowId activate(WindowId window) = 0;
  virtual WindowId activeWindow() = 0;
  // Sends the close request; false when the window is gone already.
  virtual bool requestClose(WindowId window) = 0;
  // The id of the local process that made the window, as the window says
  // (_NET_WM_PID, on a window of this host); 0 when it does not say.
  virtual std::uint64_t processOf(WindowId window) = 0;

  // Keyboard.
  virtual bool capsLockOn() = 0;
  // The key of the current layout that types the Unicode character; nothing
  // when the layout has none.
  virtual std::optional<LayoutKey> keyForCharacter(char32_t character) = 0;
  // The key code of a key symbol in the current layout; 0 when none.
  virtual unsigned keycodeForKeysym(unsigned long keysym) = 0;
  virtual void fakeKey(unsigned keycode, bool down) = 0;
  // Every request sent and processed by the server.
  virtual void sync() = 0;
};

// The module's entry: a backend connected to the display named by DISPLAY,
// or null with the reason in `error`.
inline constexpr const char* kBackendEntry = "winsys_x11_display_backend_v2";
inline constexpr const char* kBackendModule = "winsys-x11.so";
using BackendEntry = DisplayBackend* (*)(std::string* error);

}  // namespace winsys::desktop
