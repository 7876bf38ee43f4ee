// The desktop: the top-level windows of the display, the foreground window,
// the close request and synthesised keys. With a display (DISPLAY) these are
// the X server's real windows; without one there are no windows: lists are
// empty, lookups find nothing and keys go nowhere.
//
// Texts are in the machine's code page. The window system is reached
// through a module loaded at the first question (winsys-x11.so beside the
// program, see toolsDirectory()), so that a program which never looks at
// the desktop never loads the X libraries.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

namespace desktop {
class DisplayBackend;
}
class TextConverter;

// A top-level window; 0 is no window.
using WindowHandle = std::uint64_t;

// Captions and class names are read with this limit, in characters of the
// machine's code page.
inline constexpr std::size_t kWindowTextLimit = 99;

struct DesktopWindow {
  WindowHandle handle = 0;
  std::string caption;    // empty when the window has none
  std::string className;  // the class part of the window's class hint
};

// How a close request ended.
enum class CloseOutcome {
  NoWindow,              // the window was gone before the request
  Closed,                // the window went away
  ConfirmationAnswered,  // the program asked first; that window was answered
  StillOpen,             // the bound ran out with the window (or its question) still there
};

// The bounds of close(): the window has `reaction` to go away or to put up
// a window of its own (a confirmation); a confirmation has `answer` to be
// answered. Either way close() returns by then.
struct CloseBounds {
  std::chrono::milliseconds reaction{5000};
  std::chrono::milliseconds answer{60000};
  std::chrono::milliseconds poll{20};
};

// A key of the current layout that types a character, with the shift state
// the system's character-to-key translation gives: bit 1 shift, 2 control,
// 4 alt (6 is the third-level shift, AltGr).
struct CharacterKey {
  unsigned keycode = 0;
  unsigned shiftState = 0;
};

class Desktop {
 public:
  // The display named by DISPLAY; a desktop without windows when none is
  // named, it cannot be opened, or the module is missing (`why`, when given,
  // says which).
  static std::unique_ptr<Desktop> open(std::uint32_t codePage, std::string* why = nullptr);
  // A desktop without a display.
  static std::unique_ptr<Desktop> absent();

  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool hasDisplay() const { return backend_ != nullptr; }

  // The top-level windows in a stable order (a window manager's client list
  // in its order, then the others by creation), hidden ones included.
  std::vector<DesktopWindow> windows();
  // The first window of `windows` whose caption is `caption`, compared by
  // `sameText` (the caller's case rules); 0 when none.
  static WindowHandle findByCaption(const std::vector<DesktopWindow>& windows, std::string_view caption,
                                    const std::function<bool(std::string_view, std::string_view)>& sameText);
  static WindowHandle findByClass(const std::vector<DesktopWindow>& windows, std::string_view className,
                                  const std::function<bool(std::string_view, std::string_view)>& sameText);

  // Brings the window to the foreground: the window manager's activation
  // when one runs, else input focus and raise. The foreground window after.
  WindowHandle setForeground(WindowHandle window);
  WindowHandle foreground();

  // Sends the window its close request (WM_DELETE_WINDOW; a window that
  // takes none is destroyed) and waits until it was handled, within bounds.
  CloseOutcome close(WindowHandle window, const CloseBounds& bounds = {});
  // The id of the process that made the window, when the window says so
  // (_NET_WM_PID, set by the toolkits); 0 when it does not.
  std::uint64_t processOf(WindowHandle window);
  // Sends the close request and returns at once (a log-off asks every
  // window first and then waits for the programs); false when the window
  // is gone.
  bool requestClose(WindowHandle window);

  // Keyboard: whether Caps Lock is on; the key that types a character of the
  // code page in the current layout (nothing when the layout has none);
  // key events of a Windows virtual key (mapped to its key symbol; a key the
  // layout lacks sends nothing) or of a layout key code.
  bool capsLockOn();
  std::optional<CharacterKey> keyForCharacter(char codePageCharacter);
  void sendVirtualKey(std::uint8_t virtualKey, bool keyUp);
  void sendKeycode(unsigned keycode, bool keyUp);
  // Key events of the key that has an X key symbol in the current layout.
  void sendKeysym(unsigned long keysym, bool keyUp);
  // Waits until the server has taken every event sent.
  void flush();

 private:
  Desktop(std::uint32_t codePage, std::unique_ptr<desktop::DisplayBackend> backend);
  std::string toCodePage(const std::string& utf8);

  std::uint32_t codePage_;
  std::unique_ptr<desktop::DisplayBackend> backend_;
  std::unique_ptr<TextConverter> converter_;  // UTF-8 to the code page, opened at the first text that needs it
};

// The X key symbol of a Windows virtual key; 0 when the key has none.
unsigned long keysymOfVirtualKey(std::uint8_t virtualKey);

}  // namespace winsys
