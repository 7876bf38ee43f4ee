// The seam between winsys and its windowed host module, winsys-ui.so: one C
// entry that makes the host (owned by the caller, deleted through UiHost's
// virtual destructor), or gives null and says why.
#pragma once

#include <string>

#include "winsys/ui_host.h"

namespace winsys::ui {

inline constexpr const char* kWindowedUiModule = "winsys-ui.so";
inline constexpr const char* kWindowedUiEntry = "winsysCreateWindowedUiHost";
using WindowedUiEntry = UiHost* (*)(std::string* why);

}  // namespace winsys::ui
