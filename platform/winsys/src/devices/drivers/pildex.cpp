/*
 * Answers two control requests from the machine's PCI boards, keeping no state between calls. The
 * dispatcher clears the byte count and picks a handler by code; the handler checks the input size,
 * then the output size, and sets the count only on success. One entry of the board list has the
 * same four-byte layout that the header request takes as input.
 */
#include "devices/drivers/pildex.h"

#include <algorithm>
#include <cstring>

#include "winsys/pci_bus.h"

namespace winsys::devices {
namespace {

void putLittle16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

Win32Error listBoards(const Machine& machine, const ControlRequest& request, std::uint32_t* bytesReturned) {
  if (!request.input.empty()) return ERROR_INVALID_PARAMETER;
  if (request.output.size() < kPildexListBytes) return ERROR_INSUFFICIENT_BUFFER;
  std::uint8_t* out = request.output.data();
  // Clearing the whole list first leaves the entries after the last board zero, which readers take
  // as empty.
  std::fill_n(out, kPildexListBytes, std::uint8_t{0});
  std::uint32_t entry = 0;
  for (const PciBoard& board : pciBoards(machine)) {
    if (entry == kPildexListEntries) break;  // the list holds 256 boards; later ones are not seen
    // An entry with a zero id reads as empty: such a board cannot be listed.
    if (board.vendorId == 0 || board.deviceId == 0) continue;
    // Vendor 0x1234 and device 0x5678 in entry 2 become the bytes 34 12 78 56 at offsets 8 to 11.
    putLittle16(out + entry * 4, board.vendorId);
    putLittle16(out + entry * 4 + 2, board.deviceId);
    ++entry;
  }
  *bytesReturned = kPildexListBytes;
  return ERROR_SUCCESS;
}

Win32Error readConfig(const Machine& machine, const ControlRequest& request, std::uint32_t* bytesReturned) {
  if (request.input.size() != 4) return ERROR_INVALID_PARAMETER;
  if (request.output.size() < kPildexConfigBytes) return ERROR_INSUFFICIENT_BUFFER;
  const std::uint16_t vendor = static_cast<std::uint16_t>(request.input[0] | (request.input[1] << 8));
  const std::uint16_t device = static_cast<std::uint16_t>(request.input[2] | (request.input[3] << 8));
  // Zero marks an empty list entry, so an id pair containing it can name no board.
  if (vendor == 0 || device == 0) return ERROR_FILE_NOT_FOUND;
  for (const PciBoard& board : pciBoards(machine)) {
    if (board.vendorId != vendor || board.deviceId != device) continue;
    std::memcpy(request.output.data(), board.config.data(), kPildexConfigBytes);
    *bytesReturned = kPildexConfigBytes;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;  // no such board on the bus
}

}  // namespace

std::vector<std::string> pildexKernelEntry() { return {std::string(kPildexDeviceName)}; }

Win32Error pildexDispatch(const Machine& machine, const ControlRequest& request, std::uint32_t* bytesReturned) {
  *bytesReturned = 0;
  switch (request.code) {
    case kPildexListBoards:
      return listBoards(machine, request, bytesReturned);
    case kPildexReadConfig:
      return readConfig(machine, request, bytesReturned);
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace winsys::devices
