// The two halves of a restart, for the session's log-on and start: the
// machine's start (services, volatile keys, hardware tree) and the RunOnce
// entries a log-on runs.
#pragma once

#include "winsys/machine.h"

namespace winsys::machine {

// Services stop, the volatile keys go, the hardware tree follows the bus,
// the automatic services start.
void bootMachine(Machine& machine, RestartReport& report);
// The RunOnce entries: on the 95 family HKLM RunServicesOnce first, then
// HKLM RunOnce, then the current account's HKCU RunOnce.
void runRunOnceEntries(Machine& machine, RestartReport& report);

}  // namespace winsys::machine
