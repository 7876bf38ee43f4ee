// Who among the machine's accounts may use the control service from another
// machine, once the caller has proven to be that account.
#pragma once

#include "winsys/machine.h"

namespace broltctl {

// For now the machine's administrators, as for local callers (machine.ini is
// read again for each question, so a change applies to the next login).
bool admitRemoteCaller(const winsys::Machine& machine, const winsys::Account& account);

}  // namespace broltctl
