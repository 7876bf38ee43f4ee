// The setup library's Install and the two uninstall steps.
#pragma once

#include "setup_context.h"

namespace sorvalen {

// Imports the registry script, records the launch command and the installed
// flag, and registers the control service: on the NT family as a service
// started automatically, on the 95 family as a COM server started from
// RunServices. 0 done; -1 after a message box (NT family only).
int install(SetupContext& context);

// The first uninstall step: the control service's registration goes (NT
// family), or its RunServices entry (95 family). Always 0.
int uninstInitialize(SetupContext& context);

// The last uninstall step: the reboot marker (a volatile key, NT family) or
// the reboot reminder (95 family), then the pre-defined filters, the launch
// command and the installed flag go; the saved filters stay. Always 0.
int uninstUnInitialize(SetupContext& context);

}  // namespace sorvalen
