// The in-process WbemLocator class: its factory, for the in-process
// activation table.
#pragma once

#include "winsys/com.h"

namespace winsys {
class Machine;
}

namespace winsys::wmi {

com::HRESULT createWbemLocator(Machine& machine, const com::GUID& iid, void** object);

}  // namespace winsys::wmi
