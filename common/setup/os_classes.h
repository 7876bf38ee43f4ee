// The operating-system classes the setup routines decide by, from the
// version the running system reports.
#pragma once

#include "winsys/machine.h"

namespace halvane::setup {

// The NT platform at major version 4 or 5 (NT 3.51 and NT 6 are not).
bool isNtFamily(const winsys::OsVersion& version);
// The 95 platform with a build (low 16 bits) from 1111 to 1997: OSR2.
bool isWin95Osr2(const winsys::OsVersion& version);
// The 95 platform with a build (low 16 bits) from 1998 on: Windows 98 and later.
bool isWin98OrLater(const winsys::OsVersion& version);
// The platform identifier alone: any version of NT.
bool isNtPlatform(const winsys::OsVersion& version);

}  // namespace halvane::setup
