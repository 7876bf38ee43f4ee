// The machine's PCI bus: the host's real PCI devices (when the machine has
// them on its bus) followed by the boards the machine describes, in the
// order they were added. The hardware tree in the registry follows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

class Machine;

struct PciBoard {
  std::uint8_t bus = 0;
  std::uint8_t device = 0;  // slot
  std::uint8_t function = 0;
  std::uint16_t vendorId = 0;
  std::uint16_t deviceId = 0;
  std::array<std::uint8_t, 64> config{};  // the type-0 configuration header, little-endian fields
  bool described = false;                 // described by the machine rather than the host's
};

// The boards on the machine's bus, the host's first. Read at each call, so
// a change made by another process shows at once. A damaged [PCI] section
// of machine.ini describes no boards here; readPciBoards says what is wrong.
std::vector<PciBoard> pciBoards(const Machine& machine);
// As pciBoards, but false with `error` naming machine.ini and the setting
// when the machine's description of its bus is damaged.
bool readPciBoards(const Machine& machine, std::vector<PciBoard>* boards, std::string* error);

// `winsys pci ...`: describing boards. ERROR_ACCESS_DENIED for a plain user,
// ERROR_ALREADY_EXISTS when a described board has those ids already,
// ERROR_INVALID_DATA for a header shorter than 64 bytes or whose first four
// bytes do not hold the ids. Each change updates the hardware tree at once.
Win32Error addPciBoard(Machine& machine, std::uint16_t vendorId, std::uint16_t deviceId,
                       const std::vector<std::uint8_t>* config, std::string* error);
Win32Error removePciBoard(Machine& machine, std::uint16_t vendorId, std::uint16_t deviceId, std::string* error);
Win32Error setPciHostDevices(Machine& machine, bool onBus, std::string* error);
bool pciHostDevicesOnBus(const Machine& machine);

// Rebuilds HKLM\Enum\PCI (95 family) or HKLM\SYSTEM\CurrentControlSet\Enum\PCI
// (NT family) from the bus, as Windows does when it starts.
Win32Error rebuildPciHardwareTree(Machine& machine, std::string* error);

}  // namespace winsys
