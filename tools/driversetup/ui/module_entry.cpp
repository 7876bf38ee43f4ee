// driversetup-ui.so's entry: checks that the display opens (Qt would end
// the process otherwise) and gives the program its windows.
#include "ui_parts.h"
#include "winsys/qt/dialog_application.h"

namespace driversetup::ui {
namespace {

class QtDriverSetupUi final : public DriverSetupUi {
 public:
  void messageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon) override {
    showMessageBox(text, caption, icon);
  }
  std::unique_ptr<ProgressWindow> progressWindow() override { return makeProgressWindow(); }
};

}  // namespace
}  // namespace driversetup::ui

extern "C" __attribute__((visibility("default"))) driversetup::DriverSetupUi* driversetupCreateUi(std::string* error) {
  if (!winsys::qt::displayOpens()) {
    if (error) *error = "the display does not open";
    return nullptr;
  }
  return new driversetup::ui::QtDriverSetupUi();
}
