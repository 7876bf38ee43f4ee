// The message boxes of the setup exports, built from the string table.
#pragma once

#include "common/setup/message_boxes.h"
#include "winsys/errors.h"

namespace sorvalen {

// "Error opening Service Control Mangaer: <system message>".
halvane::setup::MessageBoxRequest managerOpenFailed(winsys::Win32Error code);
// "Error opening control service :HalvaneBroltCtl Control service is already running. ..."
halvane::setup::MessageBoxRequest serviceAlreadyRunning();
// "Error opening control service: <system message>".
halvane::setup::MessageBoxRequest serviceOpenFailed(winsys::Win32Error code);
// "Error configuring the control service: <system message>".
halvane::setup::MessageBoxRequest serviceConfigFailed(winsys::Win32Error code);
// The 95 family's reminder at the end of an uninstall, with the information icon.
halvane::setup::MessageBoxRequest rebootBeforeReinstall();

}  // namespace sorvalen
