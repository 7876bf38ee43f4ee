// The log-on's step that restores the user's remembered network
// connections (HKCU\Network: each remembered drive letter and its share).
#pragma once

#include "winsys/machine.h"
#include "winsys/ui_host.h"

namespace winsys::session {

// Called by logOn before the RunOnce entries run, so that a RunOnce program
// finds the network drives the user had.
// A share that wants a password asks through `ui`; null: the terminal.
void restoreRememberedConnections(Machine& machine, UiHost* ui);

}  // namespace winsys::session
