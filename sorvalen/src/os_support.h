// The version tests the installer asks before it installs.
#pragma once

#include "winsys/machine.h"

namespace sorvalen {

// 0 when OSR2, the NT family (4 or 5) or Windows 98 and later; -1 otherwise.
int isSupportedOs(const winsys::OsVersion& version);
// 0 for Windows 95 OSR2, else -1.
int isOsr2(const winsys::OsVersion& version);
// 0 for Windows 98 and later of the 95 family, else -1.
int is98OrAfter(const winsys::OsVersion& version);

}  // namespace sorvalen
