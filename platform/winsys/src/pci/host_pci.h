// The host's own PCI devices and the names of PCI ids, through libpci
// (which reads /sys/bus/pci and the pci.ids database).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winsys/pci_bus.h"

namespace winsys::pci {

// The host's devices in bus order, each with the first 64 bytes of its
// configuration space as the kernel shows them to any user (no privilege
// is needed for the header). Empty when the host shows no PCI bus.
std::vector<PciBoard> hostPciBoards();

struct PciNames {
  std::string vendor;  // empty when the database does not know it
  std::string device;
  std::string className;  // "Ethernet controller"
};
PciNames lookupPciNames(std::uint16_t vendorId, std::uint16_t deviceId, std::uint8_t baseClass,
                        std::uint8_t subClass);

}  // namespace winsys::pci
