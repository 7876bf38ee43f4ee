// Where the boards the machine describes sit on its bus: after the host's
// devices, on numbers the host does not use.
#pragma once

#include <vector>

#include "pci/pci_settings.h"
#include "winsys/pci_bus.h"

namespace winsys::pci {

// With the host's boards on the bus the described ones start on the bus
// after the host's highest; without them, on bus 0. Each takes the next
// free slot (function 0), 32 slots a bus.
std::vector<PciBoard> layOutBus(const std::vector<PciBoard>& hostBoards, bool hostOnBus,
                                const std::vector<DescribedBoard>& described);

// How many boards the machine can describe beside those host boards.
std::size_t describedBoardCapacity(const std::vector<PciBoard>& hostBoards, bool hostOnBus);

// A network-class (02/00) header for a board described by its ids alone.
std::array<std::uint8_t, 64> defaultNetworkHeader(std::uint16_t vendorId, std::uint16_t deviceId);

}  // namespace winsys::pci
