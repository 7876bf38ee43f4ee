// The NT family's part of Install: the control service registered by its
// own program and set to start automatically, unless one is running already.
#pragma once

#include "setup_context.h"
#include "winsys/services.h"

namespace sorvalen {

// 0 when the service is registered with start type automatic; -1 after a
// message box otherwise.
int setUpControlService(SetupContext& context);

// Whether an active Win32 service has the control service's name, compared
// without regard to letter case.
bool controlServiceRunning(winsys::ServiceManager& manager);

}  // namespace sorvalen
