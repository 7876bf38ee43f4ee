// Who among the machine's accounts may use the control service from another
// machine, once the caller has proven to be that account.
#pragma once

#include "caller_admission.h"
#include "winsys/machine.h"

namespace broltctl {

// The AppID's AccessPermission decides, as for local callers, with the
// caller counted as a network logon (NETWORK, not INTERACTIVE). Without the
// value nobody is admitted from the network: that needs an explicit grant.
// The value is read again for each login, so a change applies to the next.
AdmissionDecision admitRemoteCaller(winsys::Machine& machine, const winsys::Account& account,
                                    const std::string& description);

}  // namespace broltctl
