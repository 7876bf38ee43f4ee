// The log-on's step that restores the user's remembered network
// connections (HKCU\Network: each remembered drive letter and its share).
#pragma once

#include "winsys/machine.h"

namespace winsys::session {

// Called by logOn before the RunOnce entries run, so that a RunOnce program
// finds the network drives the user had.
void restoreRememberedConnections(Machine& machine);

}  // namespace winsys::session
