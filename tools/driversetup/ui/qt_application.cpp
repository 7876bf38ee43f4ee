#include "qt_application.h"

#include <QFont>
#include <QFontDatabase>
#include <filesystem>

namespace driversetup::ui {
namespace {

int g_argc = 1;
char g_name[] = "driversetup";
char* g_argv[] = {g_name, nullptr};

// The dialogs' font, "MS Sans Serif" 8: Debian's fonts-wine has Wine's
// version of it, which fontconfig does not index, so Qt is given the file.
// Without the package the match for the name (a sans serif) draws.
constexpr const char* kDialogFontFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

void useDialogFont() {
  std::error_code error;
  if (std::filesystem::is_regular_file(kDialogFontFile, error))
    QFontDatabase::addApplicationFont(QString::fromLatin1(kDialogFontFile));
  QFont font("MS Sans Serif");
  font.setPixelSize(11);  // 8 points at 96 dots per inch, as the dialog units assume
  QApplication::setFont(font);
}

}  // namespace

ScopedApplication::ScopedApplication() {
  if (QApplication::instance()) return;
  app_ = std::make_unique<QApplication>(g_argc, g_argv);
  useDialogFont();
}

ScopedApplication::~ScopedApplication() = default;

}  // namespace driversetup::ui
