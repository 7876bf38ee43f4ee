// PCI boards and the driver that lists them (handlers: commands/board_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// Each entry is built at compile time, so its designated initializers must keep the field order of
// CommandDescription; a field left out, such as variables in BOARD_EXISTS, stays empty. In errors
// a "|" parts message from cause and "\n" ends a line: drop one between two joined literals and
// two errors run together. The count error is not listed there, because it comes from count:
// between(1, 2, ...) fits 1 or 2 parameters, and for 3 errorText gives "Invalid PCI Board values"
// whatever name it is passed. ErrorFlag true means the board is absent, which is why ONERROR in
// the examples jumps to NO_BOARD.
constexpr CommandDescription kCommands[] = {
    {.keyword = "BOARD_EXISTS",
     .syntax = "VEN_xxxx[,DEV_xxxx]",
     .count = CountRule::between(1, 2, "Invalid PCI Board values"),
     .summary = "Tests whether a board of the vendor (and device) is on the PCI bus. The identifiers are eight "
                "characters whose last four are hexadecimal digits. The board list is read once per run through "
                "the PCI driver.",
     .errorFlag = E::Sets,
     .errorFlagText = "true when no such board is there, false when it is",
     .errors = "Invalid VENDOR value|the vendor is not eight characters\n"
               "Invalid DEVICE value|the device is not eight characters\n"
               "BOARD_EXISTS|the last four characters are not hexadecimal digits\n"
               "Unable to load VORSK driver|the PCI driver cannot be loaded",
     .labels = LabelParams::None,
     .example = "BOARD_EXISTS,VEN_1D5A,DEV_0A21\nONERROR,NO_BOARD\nMSGBOX,Board found\n:NO_BOARD",
     .exampleNeeds = "the PCI driver file in the current directory"},
    {.keyword = "BOARD_INFO",
     .syntax = "VEN_xxxx,DEV_xxxx",
     .count = CountRule::between(2, 2, "Invalid PCI Board values"),
     .summary = "Reads the board's configuration header into the PCI_ variables (hexadecimal digits).",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the board is not there or its header cannot be read, false otherwise",
     .variables = "PCI_VendorID, PCI_DeviceID, PCI_Command, PCI_Status, PCI_RevisionID, ... (the 26 PCI_ "
                  "variables of the table below)",
     .errors = "Invalid VENDOR value|the vendor is not eight characters\n"
               "Invalid DEVICE value|the device is not eight characters\n"
               "BOARD_INFO|the last four characters are not hexadecimal digits",
     .labels = LabelParams::None,
     .example = "BOARD_INFO,VEN_1D5A,DEV_0A21\nONERROR,NO_BOARD\nMSGBOX,Interrupt pin #PCI_INTERRUPTPIN\n:NO_BOARD",
     .exampleNeeds = "the PCI driver file in the current directory"},
    {.keyword = "REMOVEPCIBOARD",
     .syntax = "part[,part...] (up to 4)",
     .count = CountRule::between(1, 4, "Invalid Keys to remove from registry"),
     .summary = "Deletes every key below HKEY_LOCAL_MACHINE\\Enum\\PCI whose name holds the parts joined by & "
                "(upper-cased): the 95 family's record of a board.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "REMOVEPCIBOARD,VEN_1D5A,DEV_0A21"},
};

}  // namespace

// Hands out views, not copies: the returned family points into kCommands and string literals,
// which live as long as the program, so the result can be stored or copied freely.
// descriptionFamilies() calls it to fill the sixth place of the reference.
DescriptionFamily boardDescriptions() {
  // The span takes its length from the array, three entries here, so a new command needs no count
  // changed in this place.
  return {.name = "boards",
          .title = "PCI boards",
          .summary = "Board tests and configuration reads through the PCI driver, and the removal of a board's "
                     "registry record.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
