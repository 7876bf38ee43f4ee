// The program's message boxes: no owner, one OK button, the icon asked for;
// without a caption the system's default one, "Error".
#include <QMessageBox>

#include "winsys/qt/dialog_application.h"
#include "ui_parts.h"

namespace driversetup::ui {

void showMessageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon) {
  winsys::qt::DialogApplication application("driversetup");
  const std::string_view title = caption.value_or("Error");
  QMessageBox box(icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromLatin1(title.data(), static_cast<int>(title.size())),
                  QString::fromLatin1(text.data(), static_cast<int>(text.size())), QMessageBox::Ok);
  box.exec();
}

}  // namespace driversetup::ui
