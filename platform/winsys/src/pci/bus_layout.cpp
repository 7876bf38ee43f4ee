#include "pci/bus_layout.h"

#include <algorithm>
#include <set>
#include <utility>

namespace winsys::pci {
namespace {

constexpr unsigned kSlotsPerBus = 32;
constexpr unsigned kBuses = 256;

unsigned firstDescribedBus(const std::vector<PciBoard>& hostBoards, bool hostOnBus) {
  if (!hostOnBus || hostBoards.empty()) return 0;
  unsigned highest = 0;
  for (const auto& board : hostBoards) highest = std::max<unsigned>(highest, board.bus);
  return highest + 1;
}

std::set<std::pair<unsigned, unsigned>> usedSlots(const std::vector<PciBoard>& hostBoards, bool hostOnBus) {
  std::set<std::pair<unsigned, unsigned>> used;
  if (hostOnBus)
    for (const auto& board : hostBoards) used.insert({board.bus, board.device});
  return used;
}

}  // namespace

std::size_t describedBoardCapacity(const std::vector<PciBoard>& hostBoards, bool hostOnBus) {
  return kBuses * kSlotsPerBus - usedSlots(hostBoards, hostOnBus).size();
}

std::vector<PciBoard> layOutBus(const std::vector<PciBoard>& hostBoards, bool hostOnBus,
                                const std::vector<DescribedBoard>& described) {
  std::vector<PciBoard> bus;
  if (hostOnBus) bus = hostBoards;
  const auto used = usedSlots(hostBoards, hostOnBus);
  // Slots are taken in order from the first described bus; past bus 255
  // the count wraps to bus 0 and takes what the host left free.
  unsigned position = firstDescribedBus(hostBoards, hostOnBus) * kSlotsPerBus;
  unsigned tried = 0;
  for (const auto& board : described) {
    while (tried < kBuses * kSlotsPerBus &&
           used.count({(position / kSlotsPerBus) % kBuses, position % kSlotsPerBus})) {
      ++position;
      ++tried;
    }
    if (tried >= kBuses * kSlotsPerBus) break;  // the bus is full
    PciBoard placed;
    placed.bus = static_cast<std::uint8_t>((position / kSlotsPerBus) % kBuses);
    placed.device = static_cast<std::uint8_t>(position % kSlotsPerBus);
    placed.function = 0;
    placed.vendorId = board.vendorId;
    placed.deviceId = board.deviceId;
    placed.config = board.config;
    placed.described = true;
    bus.push_back(placed);
    ++position;
    ++tried;
  }
  return bus;
}

std::array<std::uint8_t, 64> defaultNetworkHeader(std::uint16_t vendorId, std::uint16_t deviceId) {
  std::array<std::uint8_t, 64> header{};
  auto put16 = [&](std::size_t offset, std::uint16_t value) {
    header[offset] = static_cast<std::uint8_t>(value & 0xFF);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  put16(0x00, vendorId);
  put16(0x02, deviceId);
  put16(0x04, 0x0007);  // command: I/O and memory space, bus master
  put16(0x06, 0x0280);  // status: fast back-to-back, medium DEVSEL timing
  header[0x08] = 0x00;  // revision
  header[0x09] = 0x00;  // programming interface
  header[0x0A] = 0x00;  // subclass: Ethernet
  header[0x0B] = 0x02;  // base class: network controller
  header[0x0D] = 0x20;  // latency timer
  header[0x0E] = 0x00;  // header type 0, single function
  put16(0x2C, vendorId);  // the subsystem is the board itself
  put16(0x2E, deviceId);
  header[0x3D] = 0x01;  // interrupt pin INTA#
  return header;
}

}  // namespace winsys::pci
