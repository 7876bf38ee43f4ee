// The desktop over the display backend: code page texts with their limit,
// the lookups, and the close request's wait.
#include "winsys/desktop.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "desktop/display_backend.h"
#include "winsys/machine.h"
#include "winsys/privileges.h"
#include "winsys/text_convert.h"

namespace winsys {

namespace {

// The module stays loaded for the rest of the process once a backend came
// from it: the X libraries it pulls in keep process-wide state (the error
// handler, the locale tables) that is not made to be unloaded.
desktop::BackendEntry loadBackendEntry(std::string* why) {
  const std::filesystem::path module = toolsDirectory() / desktop::kBackendModule;
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (why) *why = std::string("cannot load ") + module.string() + ": " + ::dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<desktop::BackendEntry>(::dlsym(handle, desktop::kBackendEntry));
  if (!entry && why) *why = module.string() + " has no entry " + desktop::kBackendEntry;
  return entry;
}

// The code page text cut to the limit, as a fixed buffer of the system's
// window-text call would cut it.
std::string limited(std::string text) {
  if (text.size() > kWindowTextLimit) text.resize(kWindowTextLimit);
  return text;
}

// The Unicode character of one code page character; nothing when it has none.
std::optional<char32_t> unicodeOf(std::uint32_t codePage, char character) {
  const auto utf8 = codePageToUtf8(codePage, std::string_view(&character, 1));
  if (!utf8 || utf8->empty()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8->data());
  const std::size_t size = utf8->size();
  if (bytes[0] < 0x80) return bytes[0];
  if ((bytes[0] & 0xE0) == 0xC0 && size >= 2) return char32_t((bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F));
  if ((bytes[0] & 0xF0) == 0xE0 && size >= 3)
    return char32_t((bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F));
  if ((bytes[0] & 0xF8) == 0xF0 && size >= 4)
    return char32_t((bytes[0] & 0x07) << 18 | (bytes[1] & 0x3F) << 12 | (bytes[2] & 0x3F) << 6 | (bytes[3] & 0x3F));
  return std::nullopt;
}

}  // namespace

Desktop::Desktop(std::uint32_t codePage, std::unique_ptr<desktop::DisplayBackend> backend)
    : codePage_(codePage), backend_(std::move(backend)) {}

Desktop::~Desktop() = default;

std::unique_ptr<Desktop> Desktop::open(std::uint32_t codePage, std::string* why) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (why) *why = "no display (DISPLAY is not set)";
    return absent();
  }
  if (auto refused = windowsRefusedForPrivileges()) {
    if (why) *why = *refused;
    return absent();
  }
  desktop::BackendEntry entry = loadBackendEntry(why);
  if (!entry) return std::unique_ptr<Desktop>(new Desktop(codePage, nullptr));
  std::string error;
  std::unique_ptr<desktop::DisplayBackend> backend(entry(&error));
  if (!backend && why) *why = error;
  return std::unique_ptr<Desktop>(new Desktop(codePage, std::move(backend)));
}

std::unique_ptr<Desktop> Desktop::absent() { return std::unique_ptr<Desktop>(new Desktop(1252, nullptr)); }

std::string Desktop::toCodePage(const std::string& utf8) {
  // ASCII is the same in every code page the machine takes; only other
  // texts go through the converter, opened once (a poll converts every
  // window's texts). Characters the code page lacks become "?", as the
  // system's conversion of a window text puts its default character.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return utf8;
  if (!converter_) converter_ = std::make_unique<TextConverter>("UTF-8", iconvCharsetName(codePage_));
  auto text = converter_->convertWithSubstitute(utf8, '?', 1);
  return text ? *text : std::string();
}

std::vector<DesktopWindow> Desktop::windows() {
  std::vector<DesktopWindow> result;
  if (!backend_) return result;
  for (desktop::WindowId id : backend_->topLevelWindows()) {
    DesktopWindow window;
    window.handle = id;
    window.caption = limited(toCodePage(backend_->captionUtf8(id)));
    window.className = limited(toCodePage(backend_->classUtf8(id)));
    result.push_back(std::move(window));
  }
  return result;
}

WindowHandle Desktop::findByCaption(const std::vector<DesktopWindow>& windows, std::string_view caption,
                                    const std::function<bool(std::string_view, std::string_view)>& sameText) {
  for (const DesktopWindow& window : windows)
    if (!window.caption.empty() && sameText(window.caption, caption)) return window.handle;
  return 0;
}

WindowHandle Desktop::findByClass(const std::vector<DesktopWindow>& windows, std::string_view className,
                                  const std::function<bool(std::string_view, std::string_view)>& sameText) {
  for (const DesktopWindow& window : windows)
    if (!window.className.empty() && sameText(window.className, className)) return window.handle;
  return 0;
}

WindowHandle Desktop::setForeground(WindowHandle window) {
  if (!backend_ || window == 0) return foreground();
  return backend_->activate(window);
}

WindowHandle Desktop::foreground() { return backend_ ? backend_->activeWindow() : 0; }

CloseOutcome Desktop::close(WindowHandle window, const CloseBounds& bounds) {
  if (!backend_ || window == 0) return CloseOutcome::NoWindow;
  const std::uint64_t client = backend_->clientOf(window);
  const auto before = backend_->topLevelWindows();
  const std::set<WindowHandle> known(before.begin(), before.end());
  if (!backend_->requestClose(window)) return CloseOutcome::NoWindow;

  // The window either goes, or its program puts up a window of its own (a
  // confirmation) first: then the close was handled once that is answered.
  using Clock = std::chrono::steady_clock;
  const auto reactionEnd = Clock::now() + bounds.reaction;
  WindowHandle question = 0;
  while (Clock::now() < reactionEnd) {
    if (!backend_->exists(window)) return CloseOutcome::Closed;
    for (desktop::WindowId id : backend_->topLevelWindows())
      if (!known.count(id) && client != 0 && backend_->clientOf(id) == client) question = id;
    if (question) break;
    std::this_thread::sleep_for(bounds.poll);
  }
  if (!question) return CloseOutcome::StillOpen;
  const auto answerEnd = Clock::now() + bounds.answer;
  while (Clock::now() < answerEnd) {
    if (!backend_->exists(question)) return CloseOutcome::ConfirmationAnswered;
    std::this_thread::sleep_for(bounds.poll);
  }
  return CloseOutcome::StillOpen;
}

std::uint64_t Desktop::processOf(WindowHandle window) {
  return backend_ && window != 0 ? backend_->processOf(window) : 0;
}

bool Desktop::requestClose(WindowHandle window) {
  return backend_ && window != 0 && backend_->requestClose(window);
}

bool Desktop::capsLockOn() { return backend_ && backend_->capsLockOn(); }

std::optional<CharacterKey> Desktop::keyForCharacter(char codePageCharacter) {
  if (!backend_) return std::nullopt;
  const auto character = unicodeOf(codePage_, codePageCharacter);
  if (!character) return std::nullopt;
  const auto key = backend_->keyForCharacter(*character);
  if (!key) return std::nullopt;
  return CharacterKey{key->keycode, key->shiftState};
}

void Desktop::sendVirtualKey(std::uint8_t virtualKey, bool keyUp) {
  if (!backend_) return;
  sendKeysym(keysymOfVirtualKey(virtualKey), keyUp);
}

void Desktop::sendKeysym(unsigned long keysym, bool keyUp) {
  if (!backend_ || keysym == 0) return;
  sendKeycode(backend_->keycodeForKeysym(keysym), keyUp);
}

void Desktop::sendKeycode(unsigned keycode, bool keyUp) {
  if (backend_ && keycode != 0) backend_->fakeKey(keycode, !keyUp);
}

void Desktop::flush() {
  if (backend_) backend_->sync();
}

}  // namespace winsys
