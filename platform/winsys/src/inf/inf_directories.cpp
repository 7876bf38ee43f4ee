// Directory ids of INF files, as the NT family numbers them.
#include <charconv>

#include "winsys/inf_driver.h"

namespace winsys {

// Maps a directory id to a Windows path, and replaces %id% marks inside longer text with such
// paths. expand finds the marks and leaves each lookup to resolve; an id outside the switch gives
// nothing, which expand turns into false.
std::optional<std::string> InfDirectories::resolve(int dirId, std::string_view subfolder) const {
  std::string base;
  switch (dirId) {
    case 1: base = infDir; break;  // the source of the installation: the INF's folder
    case 10: base = windowsDir; break;
    case 11: base = systemDir; break;
    case 12: base = systemDir + "\\drivers"; break;
    case 17: base = windowsDir + "\\INF"; break;
    case 18: base = windowsDir + "\\Help"; break;
    case 20: base = windowsDir + "\\Fonts"; break;
    case 24: base = windowsDir.substr(0, 2); break;  // "C:"
    default: return std::nullopt;
  }
  while (!subfolder.empty() && (subfolder.front() == '\\' || subfolder.front() == '/')) subfolder.remove_prefix(1);
  if (!subfolder.empty()) base += "\\" + std::string(subfolder);
  return base;
}

// With this, %12%\disk.sys becomes systemDir\drivers\disk.sys. On false, out may hold the text
// built so far.
bool InfDirectories::expand(std::string_view text, std::string* out) const {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      std::size_t close = text.find('%', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        std::string_view digits = text.substr(i + 1, close - i - 1);
        int id = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        // The whole text between the signs must be a number; otherwise the percent sign is copied
        // as it stands.
        if (ec == std::errc() && end == digits.data() + digits.size()) {
          auto dir = resolve(id);
          if (!dir) return false;
          *out += *dir;
          // Continues after the closing sign, so an inserted path is not scanned for marks again.
          i = close;
          continue;
        }
      }
    }
    out->push_back(text[i]);
  }
  return true;
}

}  // namespace winsys
