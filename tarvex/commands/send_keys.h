// SendKeys: the walk through SEND's text that turns it into key events:
// key names between braces, "\{" for a brace, the pending SHIFT, CONTROL and
// ALT, and every other character through the keyboard layout. The walk is
// kept apart from the desktop so that the events it makes can be checked
// one by one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/text_rules.h"
#include "winsys/desktop.h"

namespace tarvex {

// The key names of SEND, in their order, with their Windows virtual keys.
struct KeyName {
  std::string_view name;
  std::uint8_t virtualKey;
};
inline constexpr std::size_t kKeyNameCount = 81;
extern const std::array<KeyName, kKeyNameCount> kKeyNames;
// The entry of a key name, compared without regard to case; null when none.
const KeyName* FindKeyName(const CaseFold& fold, std::string_view name);

inline constexpr std::uint8_t kVkShift = 0x10;
inline constexpr std::uint8_t kVkControl = 0x11;
inline constexpr std::uint8_t kVkMenu = 0x12;  // ALT
inline constexpr std::uint8_t kVkCapital = 0x14;
inline constexpr std::uint8_t kVkEscape = 0x1B;
// The key symbol of the third-level shift (AltGr), pressed for characters
// whose shift state holds both control and alt.
inline constexpr unsigned long kThirdLevelShiftKeysym = 0xFE03;

// One synthesised key event: a virtual key, a key code of the layout (a
// character's key) or a key symbol (the third-level shift).
struct KeyEvent {
  enum class Kind { VirtualKey, Keycode, Keysym };
  Kind kind = Kind::VirtualKey;
  unsigned long code = 0;
  std::uint8_t scanCode = 0;
  bool keyUp = false;
  bool operator==(const KeyEvent&) const = default;
};

// Where the keys go.
class KeyboardTarget {
 public:
  virtual ~KeyboardTarget() = default;
  virtual bool capsLockOn() = 0;
  virtual std::optional<winsys::CharacterKey> keyForCharacter(char character) = 0;
  virtual void send(const KeyEvent& event) = 0;
};

// The desktop as a keyboard target.
class DesktopKeyboard final : public KeyboardTarget {
 public:
  explicit DesktopKeyboard(winsys::Desktop& desktop) : desktop_(desktop) {}
  bool capsLockOn() override { return desktop_.capsLockOn(); }
  std::optional<winsys::CharacterKey> keyForCharacter(char character) override {
    return desktop_.keyForCharacter(character);
  }
  void send(const KeyEvent& event) override;

 private:
  winsys::Desktop& desktop_;
};

enum class SendKeysEnd {
  Done,
  UnknownKeyName,  // a name between braces that is no key, or a "{" without "}"
};

// Types `text` into whatever has the keyboard focus.
SendKeysEnd SendKeys(std::string_view text, KeyboardTarget& keyboard, const CaseFold& fold);

}  // namespace tarvex
