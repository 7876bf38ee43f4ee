// The management service seen from a client: make sure it runs before the
// repository is used, as a connection to it does on Windows.
#pragma once

#include "winsys/com.h"

namespace winsys {
class Machine;
}

namespace winsys::wmi {

// On the NT family: starts "WinMgmt" when it is stopped; S_OK when it runs,
// is starting, or is being stopped (the repository is a file of its own and
// stays usable), else the Win32 failure as an HRESULT (E_ACCESSDENIED for
// an account that may not start services). The 95 family: S_OK at once.
com::HRESULT ensureManagementServiceRunning(Machine& machine);

}  // namespace winsys::wmi
