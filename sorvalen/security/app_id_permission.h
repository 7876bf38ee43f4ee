// SetAppIdPermission: who may call (AccessPermission) or start
// (LaunchPermission) a COM server, by the DACL of the value of that name
// under its application identifier's key.
#pragma once

#include <array>
#include <string_view>

#include "winsys/errors.h"
#include "winsys/machine.h"

namespace sorvalen {

// The principals whose entries are taken out of the list before the grant,
// in the order they are looked for.
inline constexpr std::array<std::string_view, 5> kReplacedPrincipals = {"SYSTEM", "INTERACTIVE", "Administrators",
                                                                        "Administrator", "Everyone"};

// With `allow`: first removes, for each of kReplacedPrincipals and last for
// `principal`, the first allowed, denied or audit entry of that name's SID
// and writes the list back (a failure here does not stop what follows),
// then appends an entry allowing `principal` COM's execute right (mask 1)
// and writes the value: 0, or the error of the grant (a name that does not
// resolve, a key that cannot be opened, a value that is no descriptor).
// Without `allow`: only the removal, and its result.
winsys::Win32Error SetAppIdPermission(winsys::Machine& machine, std::string_view appId, std::string_view valueName,
                                      std::string_view principal, bool allow);

}  // namespace sorvalen
