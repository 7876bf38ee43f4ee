#include "winsys/qt/dialog_application.h"

#include <xcb/xcb.h>

#include <QFont>
#include <QFontDatabase>
#include <filesystem>

namespace winsys::qt {
namespace {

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

DialogApplication::DialogApplication(const char* name) {
  if (QApplication::instance()) return;
  // QApplication keeps references to both for its whole life; `name` is a
  // literal that outlives it.
  static int argc = 1;
  static char* argv[2] = {};
  argv[0] = const_cast<char*>(name);
  app_ = std::make_unique<QApplication>(argc, argv);
  useDialogFont();
}

DialogApplication::~DialogApplication() = default;

bool displayOpens() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool opened = connection && !xcb_connection_has_error(connection);
  if (connection) xcb_disconnect(connection);
  return opened;
}

}  // namespace winsys::qt
