// The machine's PCI bus: the host's boards (unless switched off) and the
// boards machine.ini describes; changes keep the hardware tree in step.
#include "winsys/pci_bus.h"

#include <algorithm>

#include "pci/bus_layout.h"
#include "pci/hardware_tree.h"
#include "pci/host_pci.h"
#include "pci/pci_settings.h"
#include "winsys/machine.h"

namespace winsys {
namespace {

Win32Error refuse(std::string* error, Win32Error code, const std::string& text) {
  if (error) *error = text;
  return code;
}

Win32Error requireAdministrator(const Machine& machine, std::string* error) {
  if (machine.isAdministrator()) return ERROR_SUCCESS;
  return refuse(error, ERROR_ACCESS_DENIED, "only an administrator may change the machine's PCI bus");
}

// The end of a change of the bus. A refusal or a failed tree write inside
// the change (`changeError` set) names its own reason; any other failure is
// machine.ini's write, after which the tree is put back to the bus the file
// still describes.
Win32Error finishChange(Machine& machine, Win32Error rc, const std::string& changeError, std::string* error) {
  if (rc == ERROR_SUCCESS) return rc;
  if (!changeError.empty()) {
    if (error) *error = changeError;
  } else {
    std::string ignored;
    rebuildPciHardwareTree(machine, &ignored);
  }
  return rc;
}

}  // namespace

bool readPciBoards(const Machine& machine, std::vector<PciBoard>* boards, std::string* error) {
  const auto settings = pci::readPciSettings(machine.dir(), error);
  if (!settings) return false;
  // Reading the host's configuration space is slow (each dword is a trip
  // through the kernel): a bus without the host's devices skips it.
  const std::vector<PciBoard> host = settings->hostOnBus ? pci::hostPciBoards() : std::vector<PciBoard>{};
  *boards = pci::layOutBus(host, settings->hostOnBus, settings->boards);
  return true;
}

std::vector<PciBoard> pciBoards(const Machine& machine) {
  std::vector<PciBoard> boards;
  std::string error;
  if (readPciBoards(machine, &boards, &error)) return boards;
  // A damaged [PCI] section describes nothing; the host's boards stay.
  return pci::hostPciBoards();
}

bool pciHostDevicesOnBus(const Machine& machine) {
  std::string error;
  const auto settings = pci::readPciSettings(machine.dir(), &error);
  return settings ? settings->hostOnBus : true;
}

Win32Error addPciBoard(Machine& machine, std::uint16_t vendorId, std::uint16_t deviceId,
                       const std::vector<std::uint8_t>* config, std::string* error) {
  const std::string ids = pci::idsText(vendorId, deviceId);
  if (Win32Error rc = requireAdministrator(machine, error); rc != ERROR_SUCCESS) return rc;
  // 0000 and FFFF are no vendor: config reads of an empty slot give FFFF,
  // and a zero id marks an empty entry in a board list.
  if (vendorId == 0 || vendorId == 0xFFFF || deviceId == 0 || deviceId == 0xFFFF)
    return refuse(error, ERROR_INVALID_PARAMETER,
                  ids + ": vendor and device ids 0000 and FFFF stand for no board");
  pci::DescribedBoard board{vendorId, deviceId, pci::defaultNetworkHeader(vendorId, deviceId)};
  if (config) {
    if (config->size() < board.config.size())
      return refuse(error, ERROR_INVALID_DATA,
                    "the configuration header has " + std::to_string(config->size()) +
                        " bytes; a type-0 header needs 64");
    std::copy_n(config->begin(), board.config.size(), board.config.begin());
    const std::uint16_t headerVendor = static_cast<std::uint16_t>(board.config[0] | (board.config[1] << 8));
    const std::uint16_t headerDevice = static_cast<std::uint16_t>(board.config[2] | (board.config[3] << 8));
    if (headerVendor != vendorId || headerDevice != deviceId)
      return refuse(error, ERROR_INVALID_DATA,
                    "the configuration header's first four bytes hold " + pci::idsText(headerVendor, headerDevice) +
                        ", not " + ids);
  }
  const std::vector<PciBoard> host = pci::hostPciBoards();
  std::string treeError;
  Win32Error rc = pci::updatePciSettings(
      machine.dir(),
      [&](pci::PciSettings& settings) -> Win32Error {
        for (const auto& existing : settings.boards)
          if (existing.vendorId == vendorId && existing.deviceId == deviceId)
            return refuse(&treeError, ERROR_ALREADY_EXISTS, "a board " + ids + " is described already");
        if (settings.boards.size() >= pci::describedBoardCapacity(host, settings.hostOnBus))
          return refuse(&treeError, ERROR_INVALID_PARAMETER, "the bus has no free slot for " + ids);
        settings.boards.push_back(board);
        // The new board goes last, so no other board moves: its own entry
        // is all the tree needs.
        const auto bus = pci::layOutBus(host, settings.hostOnBus, settings.boards);
        return pci::writePciTreeEntry(machine, bus.back(), &treeError);
      },
      error);
  return finishChange(machine, rc, treeError, error);
}

Win32Error removePciBoard(Machine& machine, std::uint16_t vendorId, std::uint16_t deviceId, std::string* error) {
  const std::string ids = pci::idsText(vendorId, deviceId);
  if (Win32Error rc = requireAdministrator(machine, error); rc != ERROR_SUCCESS) return rc;
  const std::vector<PciBoard> host = pci::hostPciBoards();
  std::string treeError;
  Win32Error rc = pci::updatePciSettings(
      machine.dir(),
      [&](pci::PciSettings& settings) -> Win32Error {
        const auto gone = std::remove_if(settings.boards.begin(), settings.boards.end(), [&](const auto& board) {
          return board.vendorId == vendorId && board.deviceId == deviceId;
        });
        if (gone == settings.boards.end())
          return refuse(&treeError, ERROR_FILE_NOT_FOUND, "the machine describes no board " + ids);
        settings.boards.erase(gone, settings.boards.end());
        // The boards after it move up a slot: the whole branch follows.
        return pci::writePciHardwareTree(machine, pci::layOutBus(host, settings.hostOnBus, settings.boards),
                                         &treeError);
      },
      error);
  return finishChange(machine, rc, treeError, error);
}

Win32Error setPciHostDevices(Machine& machine, bool onBus, std::string* error) {
  if (Win32Error rc = requireAdministrator(machine, error); rc != ERROR_SUCCESS) return rc;
  const std::vector<PciBoard> host = pci::hostPciBoards();
  std::string treeError;
  Win32Error rc = pci::updatePciSettings(
      machine.dir(),
      [&](pci::PciSettings& settings) -> Win32Error {
        if (settings.boards.size() > pci::describedBoardCapacity(host, onBus))
          return refuse(&treeError, ERROR_INVALID_PARAMETER,
                        "the host's devices leave too few slots for the boards the machine describes");
        settings.hostOnBus = onBus;
        return pci::writePciHardwareTree(machine, pci::layOutBus(host, onBus, settings.boards), &treeError);
      },
      error);
  return finishChange(machine, rc, treeError, error);
}

Win32Error rebuildPciHardwareTree(Machine& machine, std::string* error) {
  std::vector<PciBoard> boards;
  if (!readPciBoards(machine, &boards, error)) return ERROR_BADDB;
  return pci::writePciHardwareTree(machine, boards, error);
}

}  // namespace winsys
