// A security descriptor as an administrator reads it: owner, group and the
// entries of both lists, each principal by its machine name and its SID.
#pragma once

#include <string>
#include <vector>

#include "winsys/security_descriptor.h"

namespace winsys {

class Machine;

// One line a part, indented by the caller:
//   owner: BUILTIN\Administrators (S-1-5-32-544)
//   group: none
//   DACL: 1 entry
//     allow 0x00000001 (execute) NT AUTHORITY\SYSTEM (S-1-5-18)
//   SACL: not present
// A principal the machine cannot name shows as its SID alone; an entry of
// another type, as its type and size.
std::vector<std::string> describeSecurityDescriptor(const Machine& machine, const SecurityDescriptor& descriptor);

}  // namespace winsys
