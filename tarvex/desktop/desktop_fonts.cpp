// The Tahoma the windows ask for. Debian's fonts-wine has Wine's Tahoma,
// made to the same metrics as the one the scripts were written against, so
// banners and message windows come out the same size; Qt is given its files
// directly because fontconfig does not index Wine's font folder. Without
// the package, fontconfig's match for "Tahoma" (a sans-serif) draws.
#include <QFontDatabase>

#include <filesystem>

#include "desktop_screen.h"

namespace tarvex::desktop {
namespace {

constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";
constexpr const char* kTahomaFiles[] = {"tahoma.ttf", "tahomabd.ttf"};

}  // namespace

void registerDesktopFonts() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  for (const char* name : kTahomaFiles) {
    const std::filesystem::path file = std::filesystem::path(kWineFontFolder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error))
      QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
  }
}

}  // namespace tarvex::desktop
