// The parts the module's entry puts together.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "driversetup_ui.h"

namespace driversetup::ui {

std::unique_ptr<ProgressWindow> makeProgressWindow();
void showMessageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon);

}  // namespace driversetup::ui
