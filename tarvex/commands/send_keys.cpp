#include "commands/send_keys.h"


namespace tarvex {

const std::array<KeyName, kKeyNameCount> kKeyNames = {{
    {"CANCEL", 0x03},     {"TAB", 0x09},        {"BACK", 0x08},       {"RETURN", 0x0D},     {"SHIFT", 0x10},
    {"CONTROL", 0x11},    {"ALT", 0x12},        {"ESCAPE", 0x1B},     {"SPACE", 0x20},      {"PRIOR", 0x21},
    {"NEXT", 0x22},       {"LEFT", 0x25},       {"UP", 0x26},         {"RIGHT", 0x27},      {"DOWN", 0x28},
    {"DELETE", 0x2E},     {"SEPARATOR", 0x6C},  {"DECIMAL", 0x6E},    {"F1", 0x70},         {"F2", 0x71},
    {"F3", 0x72},         {"F4", 0x73},         {"F5", 0x74},         {"F6", 0x75},         {"F7", 0x76},
    {"F8", 0x77},         {"F9", 0x78},         {"F10", 0x79},        {"F11", 0x7A},        {"F12", 0x7B},
    {"LBUTTON", 0x01},    {"RBUTTON", 0x02},    {"MBUTTON", 0x04},    {"CLEAR", 0x0C},      {"PAUSE", 0x13},
    {"CAPITAL", 0x14},    {"CONVERT", 0x1C},    {"NONCONVERT", 0x1D}, {"ACCEPT", 0x1E},     {"MODECHANGE", 0x1F},
    {"END", 0x23},        {"HOME", 0x24},       {"SELECT", 0x29},     {"PRINT", 0x2A},      {"EXECUTE", 0x2B},
    {"SNAPSHOT", 0x2C},   {"INSERT", 0x2D},     {"HELP", 0x2F},       {"LWIN", 0x5B},       {"RWIN", 0x5C},
    {"APPS", 0x5D},       {"F13", 0x7C},        {"F14", 0x7D},        {"F15", 0x7E},        {"F16", 0x7F},
    {"F17", 0x80},        {"F18", 0x81},        {"F19", 0x82},        {"F20", 0x83},        {"F21", 0x84},
    {"F22", 0x85},        {"F23", 0x86},        {"F24", 0x87},        {"NUMLOCK", 0x90},    {"SCROLL", 0x91},
    {"LSHIFT", 0xA0},     {"RSHIFT", 0xA1},     {"LCONTROL", 0xA2},   {"RCONTROL", 0xA3},   {"LMENU", 0xA4},
    {"RMENU", 0xA5},      {"PROCESSKEY", 0xE5}, {"ATTN", 0xF6},       {"CRSEL", 0xF7},      {"EXSEL", 0xF8},
    {"EREOF", 0xF9},      {"PLAY", 0xFA},       {"ZOOM", 0xFB},       {"NONAME", 0xFC},     {"PA1", 0xFD},
    {"OEM_CLEAR", 0xFE},
}};

const KeyName* FindKeyName(const CaseFold& fold, std::string_view name) {
  for (const KeyName& entry : kKeyNames)
    if (fold.equals(entry.name, name)) return &entry;
  return nullptr;
}

void DesktopKeyboard::send(const KeyEvent& event) {
  switch (event.kind) {
    case KeyEvent::Kind::VirtualKey:
      desktop_.sendVirtualKey(static_cast<std::uint8_t>(event.code), event.keyUp);
      break;
    case KeyEvent::Kind::Keycode:
      desktop_.sendKeycode(static_cast<unsigned>(event.code), event.keyUp);
      break;
    case KeyEvent::Kind::Keysym:
      desktop_.sendKeysym(event.code, event.keyUp);
      break;
  }
}

namespace {

enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4 };

class Walker {
 public:
  explicit Walker(KeyboardTarget& keyboard) : keyboard_(keyboard) {}

  void virtualKey(std::uint8_t key, bool up, std::uint8_t scanCode = 0) {
    keyboard_.send(KeyEvent{KeyEvent::Kind::VirtualKey, key, scanCode, up});
  }

  // The pending modifiers, in the order SHIFT, ALT, CONTROL.
  void pending(bool up) {
    if (pending_ & kShift) virtualKey(kVkShift, up);
    if (pending_ & kAlt) virtualKey(kVkMenu, up);
    if (pending_ & kControl) virtualKey(kVkControl, up);
  }

  void namedKey(const KeyName& key) {
    switch (key.virtualKey) {
      case kVkShift: pending_ |= kShift; return;
      case kVkControl: pending_ |= kControl; return;
      case kVkMenu: pending_ |= kAlt; return;
      default: break;
    }
    // ESCAPE goes with its scan code; every other named key with none.
    const std::uint8_t scanCode = key.virtualKey == kVkEscape ? 1 : 0;
    virtualKey(key.virtualKey, false, scanCode);
    virtualKey(key.virtualKey, true, scanCode);
    // The named key went without its modifiers; they are let go after it.
    if (pending_) {
      pending(true);
      pending_ = 0;
    }
  }

  void character(char c) {
    const auto key = keyboard_.keyForCharacter(c);
    if (!key) return;  // the layout cannot type it: skipped, modifiers stay pending
    const unsigned state = key->shiftState;
    // Control and alt together is the third-level shift (AltGr) of the
    // layout, which X reaches through its own key.
    const bool thirdLevel = (state & (kControl | kAlt)) == (kControl | kAlt);
    if (thirdLevel)
      keyboard_.send(KeyEvent{KeyEvent::Kind::Keysym, kThirdLevelShiftKeysym, 0, false});
    else {
      if (state & kAlt) virtualKey(kVkMenu, false);
      if (state & kControl) virtualKey(kVkControl, false);
    }
    if (state & kShift) virtualKey(kVkShift, false);
    pending(false);
    keyboard_.send(KeyEvent{KeyEvent::Kind::Keycode, key->keycode, 0, false});
    keyboard_.send(KeyEvent{KeyEvent::Kind::Keycode, key->keycode, 0, true});
    pending(true);
    if (state & kShift) virtualKey(kVkShift, true);
    if (thirdLevel)
      keyboard_.send(KeyEvent{KeyEvent::Kind::Keysym, kThirdLevelShiftKeysym, 0, true});
    else {
      if (state & kControl) virtualKey(kVkControl, true);
      if (state & kAlt) virtualKey(kVkMenu, true);
    }
    pending_ = 0;
  }

 private:
  KeyboardTarget& keyboard_;
  unsigned pending_ = 0;
};

}  // namespace

SendKeysEnd SendKeys(std::string_view text, KeyboardTarget& keyboard, const CaseFold& fold) {
  Walker walker(keyboard);
  // Typed characters would come out in upper case with Caps Lock on: it is
  // switched off for the text and on again after it.
  const bool capsLock = keyboard.capsLockOn();
  if (capsLock) {
    walker.virtualKey(kVkCapital, false);
    walker.virtualKey(kVkCapital, true);
  }
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '{') {
      walker.character('{');
      i += 2;
    } else if (text[i] == '{') {
      // A "{" without a "}" after it names no key: the same end as an
      // unknown name, rather than typing what may be half a key name.
      const std::size_t close = text.find('}', i + 1);
      if (close == std::string_view::npos) return SendKeysEnd::UnknownKeyName;
      const KeyName* key = FindKeyName(fold, text.substr(i + 1, close - i - 1));
      if (!key) return SendKeysEnd::UnknownKeyName;
      walker.namedKey(*key);
      i = close + 1;
    } else {
      walker.character(text[i]);
      ++i;
    }
  }
  if (capsLock) {
    walker.virtualKey(kVkCapital, false);
    walker.virtualKey(kVkCapital, true);
  }
  return SendKeysEnd::Done;
}

}  // namespace tarvex
