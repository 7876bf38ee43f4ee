// The descriptor that stands for a permission value that is not there.
#pragma once

#include "winsys/errors.h"
#include "winsys/machine.h"
#include "winsys/security_descriptor.h"

namespace sorvalen {

// An absolute descriptor whose owner and group are the user of this
// process (from its access token), with a DACL (revision 2) that allows
// that user COM's execute right (mask 1). The token's error when it cannot
// be opened (ERROR_CALL_NOT_IMPLEMENTED on the 95 family).
winsys::Win32Error DefaultPermissionDescriptor(winsys::Machine& machine, winsys::SecurityDescriptor* descriptor);

}  // namespace sorvalen
