/*
 * Finds devices by computing each board's registry entry with pci::treeEntryFor and comparing the
 * wanted id with the two id lists decoded from it. The entries are not read back from the
 * registry, so values stored there by other means play no part in the match.
 */
#include "newdev/pnp_devices.h"

#include "pci/hardware_tree.h"
#include "winsys/inf_file.h"
#include "winsys/pci_bus.h"

namespace winsys::newdev {
namespace {

std::vector<std::string> idList(const pci::TreeEntry& entry, std::string_view name) {
  for (const pci::TreeValue& value : entry.values)
    if (value.name == name) return regMultiStrings(RegValue{value.name, value.type, value.data});
  return {};
}

bool holds(const std::vector<std::string>& ids, std::string_view id) {
  for (const std::string& candidate : ids)
    if (infNamesEqual(candidate, id)) return true;
  return false;
}

}  // namespace

bool devicesWithId(const Machine& machine, std::string_view id, std::vector<PnpDevice>* devices, std::string* error) {
  std::vector<PciBoard> boards;
  if (!readPciBoards(machine, &boards, error)) return false;
  const std::string branch(pci::pciEnumKey(machine));
  for (const PciBoard& board : boards) {
    pci::TreeEntry entry = pci::treeEntryFor(machine, board);
    PnpDevice device{branch + "\\" + entry.deviceKey + "\\" + entry.instanceKey, idList(entry, "HardwareID"),
                     idList(entry, "CompatibleIDs")};
    // A device with the id in both lists is added once. Matches are appended, so what the caller's
    // vector already held stays.
    if (holds(device.hardwareIds, id) || holds(device.compatibleIds, id)) devices->push_back(std::move(device));
  }
  return true;
}

}  // namespace winsys::newdev
