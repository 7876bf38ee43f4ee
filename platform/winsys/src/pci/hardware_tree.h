// The PCI branch of the machine's hardware tree in the registry, as each
// Windows family builds it from the bus at start:
//
//   95 family: HKLM\Enum\PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&REV_rr\BUS_bb&DEV_dd&FUNC_ff
//              HardwareID and CompatibleIDs as one comma-separated REG_SZ each
//   NT family: HKLM\SYSTEM\CurrentControlSet\Enum\PCI\VEN_...&REV_rr\3&hhhhhhhh&0&sf
//              (the instance: the bus's id prefix and slot*8+function in hex)
//              HardwareID and CompatibleIDs as REG_MULTI_SZ
//
// with DeviceDesc, Mfg (names from pci.ids), Class and, on the NT family,
// ClassGUID and LocationInformation. Identifiers are upper-case hexadecimal.
#pragma once

#include <string>
#include <vector>

#include "winsys/machine.h"
#include "winsys/pci_bus.h"

namespace winsys::pci {

struct TreeValue {
  std::string name;
  std::uint32_t type = REG_SZ;
  std::vector<std::uint8_t> data;
};

struct TreeEntry {
  std::string deviceKey;    // VEN_...&DEV_...&SUBSYS_...&REV_..
  std::string instanceKey;  // BUS_..&DEV_..&FUNC_.. or 3&hhhhhhhh&0&sf
  std::vector<TreeValue> values;
};

// Where the branch lies under HKLM for the machine's family.
std::string_view pciEnumKey(const Machine& machine);
TreeEntry treeEntryFor(const Machine& machine, const PciBoard& board);

// Makes the branch hold exactly the boards' entries: entries of boards that
// are gone are deleted, the boards' values are set (other values a driver
// installation added to an entry stay), and nothing outside the branch is
// touched. Only what differs is written, so an unchanged bus writes nothing.
Win32Error writePciHardwareTree(Machine& machine, const std::vector<PciBoard>& bus, std::string* error);
// Adds or refreshes one board's entry.
Win32Error writePciTreeEntry(Machine& machine, const PciBoard& board, std::string* error);

}  // namespace winsys::pci
