// The message boxes of the security exports and the system texts they
// show.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/setup/message_boxes.h"
#include "winsys/errors.h"
#include "winsys/ui_host.h"

namespace sorvalen {

// The setup library's boxes: text, caption, icon and one OK button.
using halvane::setup::BoxIcon;
using halvane::setup::MessageBoxRequest;

using ShowMessageBox = std::function<void(const MessageBoxRequest&)>;

// Shows the boxes through a user-interface host, which has one kind of box:
// the icon is not shown.
ShowMessageBox messageBoxesThrough(winsys::UiHost& host);

// The setup library's SystemErrorText: the system's message for `code`,
// after "prefix: " when a prefix is given, with its line on the debugger output.
std::string securitySystemErrorText(winsys::Win32Error code, std::string_view prefix = {});

// The module name the boxes carry as their caption.
inline constexpr std::string_view kModuleCaption = "Sorvalen";

}  // namespace sorvalen
