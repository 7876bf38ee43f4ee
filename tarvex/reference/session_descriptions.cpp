// Log-off and the end of Windows.
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// Both commands can end the run when they are refused, and LOGOUT also leaves ErrorFlag true; a
// script can still read it there if it has an :ON_FATAL_ERROR label to continue at. ENDWINDOWS
// takes exactly one of the words between the bars, in any case. The MSGBOX in each example comes
// first because it waits for OK, so the notice is read before the session ends.
constexpr CommandDescription kCommands[] = {
    {.keyword = "ENDWINDOWS",
     .syntax = "LOGOFF|FORCE|REBOOT|SHUTDOWN|POWEROFF",
     .count = CountRule::exactly(1),
     .summary = "Ends the session as the option (any case) says: log-off, restart, shut-down or power-off, "
                "closing the applications without asking them. The lines after it run only until the "
                "applications are closed.",
     .errorFlag = E::Sets,
     .errorFlagText = "set by the outcome of the request",
     .errors = "unable to end Windows|the request is refused\n"
               "AdjustTokenPrivileges() Failed|the user may not shut the system down\n"
               "ENDWINDOWS: unknown option '...' (FORCE, LOGOFF, REBOOT, SHUTDOWN or POWEROFF)|an option "
               "outside the table on the NT family; fatal, nothing is requested",
     .labels = LabelParams::None,
     .example = "MSGBOX,Windows restarts now.\nENDWINDOWS,REBOOT",
     .exampleNeeds = "a session to end"},
    {.keyword = "LOGOUT",
     .syntax = "",
     .count = CountRule::exactly(0),
     .summary = "Asks the system to log the user off (not forced).",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the log-off is refused, false otherwise",
     .errors = "Unable to logout|the log-off is refused",
     .labels = LabelParams::None,
     .example = "MSGBOX,You are logged off now.\nLOGOUT",
     .exampleNeeds = "a session to end"},
};

}  // namespace

// anchorOf keeps a hyphen that is already in the title, so the link is log-off-and-restart. Both
// entries name "a session to end" in .exampleNeeds, which the page shows beside the word Example.
DescriptionFamily sessionDescriptions() {
  return {.name = "session",
          .title = "Log-off and restart",
          .summary = "Ending the user's session or Windows at the end of an installation.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
