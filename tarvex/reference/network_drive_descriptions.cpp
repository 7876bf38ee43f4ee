// Network drives.
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// A failed connection shows only in ErrorFlag, so the example puts ONERROR straight after
// NET_CONNECT. Its label stands after NET_DISCONNECT, so a failure skips both the copy and the
// disconnection. C++ escapes halve on the page: four backslashes before SERVER print as two.
// .exampleNeeds adds "(needs a network share)" to the example's heading; left empty, it adds
// nothing.
constexpr CommandDescription kCommands[] = {
    {.keyword = "NET_CONNECT",
     .syntax = "remote share,user name,password,local drive",
     .count = CountRule::exactly(4),
     .summary = "Maps the share to the drive letter as a remembered connection, restored at the user's next "
                "logon. A failed connection is never fatal.",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the connection fails, false otherwise",
     .labels = LabelParams::None,
     .example = "NET_CONNECT,\\\\SERVER\\DRIVERS,setup,secret,Z:\nONERROR,NO_SHARE\nFILE_COPY,Z:\\*.*,C:\\Drivers\n"
                "NET_DISCONNECT,Z:\n:NO_SHARE",
     .exampleNeeds = "a network share"},
    {.keyword = "NET_DISCONNECT",
     .syntax = "drive",
     .count = CountRule::exactly(1),
     .summary = "Removes the drive's network connection; only the first character counts (Z, Z: and Z:\\ name "
                "drive Z).",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the disconnection fails, false otherwise",
     .errors = "NET_DISCONNECT|the parameter is empty",
     .labels = LabelParams::None,
     .example = "NET_DISCONNECT,Z:\nONERROR,NOT_CONNECTED\n:NOT_CONNECTED",
     .exampleNeeds = "a network share"},
};

}  // namespace

// The page prints the families' titles twice, first in the list of links and then as headings;
// this one links as network-drives.
DescriptionFamily networkDriveDescriptions() {
  return {.name = "network",
          .title = "Network drives",
          .summary = "Mapping a network share to a drive letter while files are copied from it.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
