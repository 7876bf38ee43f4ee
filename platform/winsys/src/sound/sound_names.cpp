// Sound names to wave files: the user's sound scheme, files, the default.
#include <cctype>
#include <system_error>

#include "winsys/machine.h"
#include "winsys/registry.h"
#include "winsys/sound.h"

namespace winsys {
namespace {

constexpr std::string_view kSchemeKey = "AppEvents\\Schemes\\Apps\\.Default\\";

// Gives nothing when the key or value is missing or is not a string type. The key is closed before
// the result is judged, so no return path leaves it open.
std::optional<std::string> defaultValueText(Registry& registry, HKEY root, const std::string& path) {
  HKEY key = 0;
  if (registry.openKey(root, path, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  RegValue value;
  const Win32Error error = registry.queryValue(key, "", &value);
  registry.closeKey(key);
  if (error != ERROR_SUCCESS || (value.type != REG_SZ && value.type != REG_EXPAND_SZ)) return std::nullopt;
  return regValueAsString(value);
}

// %SystemRoot% and %windir%, the variables sound schemes use, replaced by
// the machine's Windows directory (compared without regard to case).
std::string expandWindowsDirectory(const Machine& machine, std::string text) {
  for (const std::string_view variable : {"%SystemRoot%", "%windir%"}) {
    // Adding on the left keeps the test correct for text shorter than the variable, where a
    // subtraction would wrap around.
    for (std::size_t at = 0; at + variable.size() <= text.size();) {
      bool same = true;
      for (std::size_t i = 0; i < variable.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(text[at + i])) ==
               std::tolower(static_cast<unsigned char>(variable[i]));
      if (!same) {
        ++at;
        continue;
      }
      const std::string directory = machine.windowsDirectory();
      text.replace(at, variable.size(), directory);
      // Moves past the inserted directory so that it is not searched again. With C:\Windows,
      // "%windir%\Media\a.wav" becomes "C:\Windows\Media\a.wav" and at becomes 10.
      at += directory.size();
    }
  }
  return text;
}

std::optional<std::filesystem::path> soundFile(const Machine& machine, std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::error_code ec;
  // The error_code overload makes a file system error count as no file instead of throwing.
  if (auto host = machine.hostPath(name); host && std::filesystem::is_regular_file(*host, ec)) return host;
  // Only a bare name such as "ding.wav" is looked for in Media; one with a separator or colon
  // already says where it is.
  if (name.find_first_of("\\/:") == std::string_view::npos) {
    const std::string inMedia = machine.windowsDirectory() + "\\Media\\" + std::string(name);
    if (auto host = machine.hostPath(inMedia); host && std::filesystem::is_regular_file(*host, ec)) return host;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> eventSound(Machine& machine, std::string_view alias) {
  // The alias becomes one component of the registry path, so a backslash in it would reach into
  // other keys.
  if (alias.empty() || alias.find('\\') != std::string_view::npos) return std::nullopt;
  const auto file = defaultValueText(machine.registry(), HKEY_CURRENT_USER,
                                     std::string(kSchemeKey) + std::string(alias) + "\\.Current");
  if (!file || file->empty()) return std::nullopt;
  return soundFile(machine, expandWindowsDirectory(machine, *file));
}

}  // namespace

// An event alias wins over a file of the same name, and the default event's sound stands in when
// neither is found. An empty name fails both lookups and so goes to the default. The result is
// empty when that has no usable file either.
std::optional<std::filesystem::path> resolveSoundName(Machine& machine, std::string_view name) {
  if (auto alias = eventSound(machine, name)) return alias;
  if (auto file = soundFile(machine, name)) return file;
  return eventSound(machine, ".Default");
}

}  // namespace winsys
