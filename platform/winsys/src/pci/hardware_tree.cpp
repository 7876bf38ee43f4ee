/*
 * Turns PCI boards into registry keys and values and brings the machine's branch in line with
 * them. treeEntryFor does the whole translation in memory, from the board's ids, address and
 * config bytes plus the pci.ids names. Both writers start from its result: writePciHardwareTree
 * first deletes keys that no board accounts for and then hands each entry to writeEntry, while
 * writePciTreeEntry hands over a single entry and deletes nothing. writeEntry compares before it
 * writes, so an entry that already matches is left alone.
 */
#include "pci/hardware_tree.h"

#include <cstdio>
#include <map>
#include <set>

#include "fsutil/code_page_case.h"
#include "pci/host_pci.h"

namespace winsys::pci {
namespace {

constexpr std::string_view kEnum95 = "Enum\\PCI";
constexpr std::string_view kEnumNt = "SYSTEM\\CurrentControlSet\\Enum\\PCI";

struct DeviceClass {
  std::uint8_t base;
  // An int rather than a byte, so that -1 cannot be mistaken for subclass FF.
  int sub;  // -1: any subclass
  std::string_view name;
  std::string_view guid;
};

// The setup classes Windows files PCI boards under, by PCI class code.
constexpr DeviceClass kClasses[] = {
    {0x01, 0x01, "hdc", "{4D36E96A-E325-11CE-BFC1-08002BE10318}"},
    {0x01, -1, "SCSIAdapter", "{4D36E97B-E325-11CE-BFC1-08002BE10318}"},
    {0x02, -1, "Net", "{4D36E972-E325-11CE-BFC1-08002BE10318}"},
    {0x03, -1, "Display", "{4D36E968-E325-11CE-BFC1-08002BE10318}"},
    {0x04, -1, "MEDIA", "{4D36E96C-E325-11CE-BFC1-08002BE10318}"},
    {0x06, -1, "System", "{4D36E97D-E325-11CE-BFC1-08002BE10318}"},
    {0x07, 0x00, "Ports", "{4D36E978-E325-11CE-BFC1-08002BE10318}"},
    {0x07, 0x03, "Modem", "{4D36E96D-E325-11CE-BFC1-08002BE10318}"},
    {0x0C, 0x00, "1394", "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}"},
    {0x0C, 0x03, "USB", "{36FC9E60-C465-11CF-8056-444553540000}"},
};

// The first matching row wins, so a row for one subclass must stand before its base's -1 row:
// 01/01 gives hdc, while 01/00 falls through to SCSIAdapter. Base 07 has no -1 row, so 07/80 gives
// null.
const DeviceClass* deviceClass(std::uint8_t base, std::uint8_t sub) {
  for (const auto& entry : kClasses)
    if (entry.base == base && (entry.sub < 0 || entry.sub == sub)) return &entry;
  return nullptr;
}

// `digits` is a minimum width filled with zeros, not a limit: hex(0x1F, 4) is "001F", and a wider
// value keeps all its digits.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Config space stores the low byte first, so the bytes 34 12 read as 0x1234.
std::uint16_t little16(const PciBoard& board, std::size_t offset) {
  return static_cast<std::uint16_t>(board.config[offset] | (board.config[offset + 1] << 8));
}

// A stable stand-in for the id prefix Windows derives from the bus's
// parent device: the same for every board on one bus, different between
// buses (FNV-1a of the bus number).
std::string busIdPrefix(std::uint8_t bus) {
  // The result is part of the NT instance key. Changing the hashed text or the constants would
  // rename the instances, and the next writePciHardwareTree would delete the old ones together
  // with the values a driver installation had added.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : "PCI bus " + std::to_string(bus)) {
    hash ^= c;
    // The product wraps modulo 2^32, which the hash relies on.
    hash *= 16777619u;
  }
  return "3&" + hex(hash, 8) + "&0";
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
  return out;
}

// A name from pci.ids in the machine's code page; characters it lacks are
// left out rather than losing the name.
std::string machineText(const Machine& machine, const std::string& utf8) {
  if (auto text = machine.fromUtf8(utf8)) return *text;
  std::string ascii;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) < 0x80) ascii += c;
  return ascii;
}

}  // namespace

// The view points at a constant literal, so it stays valid after `machine` is gone.
std::string_view pciEnumKey(const Machine& machine) { return machine.isNtFamily() ? kEnumNt : kEnum95; }

// Depends only on the machine's family and code page, the board and the pci.ids names, so the same
// inputs give the same keys and callers can compare the result with what is stored.
TreeEntry treeEntryFor(const Machine& machine, const PciBoard& board) {
  const std::uint8_t revision = board.config[0x08];
  const std::uint8_t progIf = board.config[0x09];
  const std::uint8_t sub = board.config[0x0A];
  const std::uint8_t base = board.config[0x0B];
  // The subsystem's device id forms the high half and its vendor id the low half: 0x1234 at 2C and
  // 0xABCD at 2E give SUBSYS_ABCD1234.
  const std::uint32_t subsystem = (static_cast<std::uint32_t>(little16(board, 0x2E)) << 16) | little16(board, 0x2C);
  const std::string vendor = "VEN_" + hex(board.vendorId, 4);
  const std::string device = vendor + "&DEV_" + hex(board.deviceId, 4);
  const std::string subsys = "&SUBSYS_" + hex(subsystem, 8);
  const std::string rev = "&REV_" + hex(revision, 2);
  const std::string cc6 = "CC_" + hex(base, 2) + hex(sub, 2) + hex(progIf, 2);
  const std::string cc4 = "CC_" + hex(base, 2) + hex(sub, 2);
  const std::string pci = "PCI\\";

  TreeEntry entry;
  entry.deviceKey = device + subsys + rev;
  std::vector<std::string> hardwareIds;
  std::vector<std::string> compatibleIds;
  if (machine.isNtFamily()) {
    // Slot and function share one byte, the function in the low three bits: device 3, function 1
    // is (3 << 3) | 1 = 25, written "19".
    entry.instanceKey = busIdPrefix(board.bus) + "&" + hex((board.device << 3) | board.function, 2);
    // Each list runs from the most specific id to the least. On this family the ids that tie the
    // device to its class code are hardware ids, and the plain device id is only a compatible one.
    hardwareIds = {pci + device + subsys + rev, pci + device + subsys, pci + device + "&" + cc6,
                   pci + device + "&" + cc4};
    compatibleIds = {pci + device + rev, pci + device, pci + vendor + "&" + cc6, pci + vendor + "&" + cc4,
                     pci + vendor, pci + cc6, pci + cc4};
  } else {
    // Device 10, function 0 on bus 0 becomes BUS_00&DEV_0A&FUNC_00.
    entry.instanceKey = "BUS_" + hex(board.bus, 2) + "&DEV_" + hex(board.device, 2) + "&FUNC_" + hex(board.function, 2);
    // Here the plain device id, with and without revision, ranks as a hardware id, and the vendor
    // alone is not listed.
    hardwareIds = {pci + device + subsys + rev, pci + device + subsys, pci + device + rev, pci + device};
    compatibleIds = {pci + vendor + "&" + cc6, pci + vendor + "&" + cc4, pci + cc6, pci + cc4};
  }

  const PciNames names = lookupPciNames(board.vendorId, board.deviceId, base, sub);
  std::string description = names.device;
  // Falls back from the device's name to "PCI " and the class name, then to a fixed text, so
  // DeviceDesc has something to show for an id pci.ids does not know.
  if (description.empty()) description = names.className.empty() ? "PCI Device" : "PCI " + names.className;
  const std::string maker = names.vendor.empty() ? "(Unknown manufacturer)" : names.vendor;

  auto text = [&](std::string_view name, const std::string& value) {
    entry.values.push_back({std::string(name), REG_SZ, regString(value)});
  };
  if (machine.isNtFamily()) {
    entry.values.push_back({"HardwareID", REG_MULTI_SZ, regMultiString(hardwareIds)});
    entry.values.push_back({"CompatibleIDs", REG_MULTI_SZ, regMultiString(compatibleIds)});
  } else {
    text("HardwareID", joined(hardwareIds, ","));
    text("CompatibleIDs", joined(compatibleIds, ","));
  }
  text("DeviceDesc", machineText(machine, description));
  text("Mfg", machineText(machine, maker));
  // A class code outside the table leaves the entry without Class and ClassGUID.
  if (const DeviceClass* setupClass = deviceClass(base, sub)) {
    text("Class", std::string(setupClass->name));
    if (machine.isNtFamily()) text("ClassGUID", std::string(setupClass->guid));
  }
  if (machine.isNtFamily())
    text("LocationInformation", "PCI bus " + std::to_string(board.bus) + ", device " +
                                    std::to_string(board.device) + ", function " + std::to_string(board.function));
  return entry;
}

namespace {

// Gathers the names before anything is done with them, because the caller deletes keys as it goes
// and a deletion during an index walk could make it skip a key.
std::vector<std::string> subKeys(Registry& registry, HKEY key) {
  std::vector<std::string> names;
  std::string name;
  for (std::uint32_t index = 0; registry.enumKey(key, index, &name) == ERROR_SUCCESS; ++index) names.push_back(name);
  return names;
}

// Sets the entry's values where they differ; an entry that is right is
// only read (a plain user's restart may find nothing to change).
Win32Error writeEntry(Registry& registry, HKEY branch, const TreeEntry& entry) {
  const std::string path = entry.deviceKey + "\\" + entry.instanceKey;
  std::vector<const TreeValue*> differing;
  HKEY raw = 0;
  if (registry.openKey(branch, path, KEY_READ, &raw) == ERROR_SUCCESS) {
    RegKey key(registry, raw);
    for (const auto& value : entry.values) {
      RegValue current;
      // A value that is missing, of another type or of other bytes counts as differing. Values in
      // the key that the entry does not name are never looked at, which is how a driver's
      // additions survive.
      if (registry.queryValue(key.get(), value.name, &current) != ERROR_SUCCESS || current.type != value.type ||
          current.data != value.data)
        differing.push_back(&value);
    }
    if (differing.empty()) return ERROR_SUCCESS;
  } else {
    for (const auto& value : entry.values) differing.push_back(&value);
  }
  // createKey also opens a key that exists, so one call serves both a new entry and one with
  // values to correct. Write access is first asked for here, after the comparison.
  if (Win32Error rc = registry.createKey(branch, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw);
      rc != ERROR_SUCCESS)
    return rc;
  RegKey key(registry, raw);
  for (const TreeValue* value : differing)
    if (Win32Error rc = registry.setValue(key.get(), value->name, value->type, value->data); rc != ERROR_SUCCESS)
      return rc;
  return ERROR_SUCCESS;
}

std::string describe(Win32Error rc, std::string_view what) {
  return std::string(what) + " (error " + std::to_string(rc) + ")";
}

}  // namespace

Win32Error writePciHardwareTree(Machine& machine, const std::vector<PciBoard>& bus, std::string* error) {
  Registry& registry = machine.registry();
  std::map<std::string, std::set<std::string>> wanted;  // upper-case device key -> instance keys
  // Registry key names ignore case, so both sides are folded before comparison; otherwise a key
  // stored in another case would be deleted as stale.
  const auto upper = [&machine](std::string_view name) { return fsutil::upperCase(name, machine.codePage()); };
  std::vector<TreeEntry> entries;
  for (const auto& board : bus) {
    entries.push_back(treeEntryFor(machine, board));
    // Identical boards share a device key, and their instance keys gather in one set under it.
    wanted[upper(entries.back().deviceKey)].insert(upper(entries.back().instanceKey));
  }
  const std::string branchPath(pciEnumKey(machine));
  Win32Error rc = registry.transaction([&]() -> Win32Error {
    HKEY raw = 0;
    Win32Error opened = registry.openKey(HKEY_LOCAL_MACHINE, branchPath, KEY_ALL_ACCESS, &raw);
    if (opened == ERROR_FILE_NOT_FOUND) {
      // With no branch and no boards there is nothing to remove or add, so the branch is not
      // created.
      if (entries.empty()) return ERROR_SUCCESS;
      opened = registry.createKey(HKEY_LOCAL_MACHINE, branchPath, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw);
    }
    if (opened != ERROR_SUCCESS) {
      // A plain user may not open the branch for writing; the tree may
      // still be right, in which case there is nothing to do.
      if (registry.openKey(HKEY_LOCAL_MACHINE, branchPath, KEY_READ, &raw) != ERROR_SUCCESS) return opened;
    }
    RegKey branch(registry, raw);
    // Entries of boards that are gone.
    for (const std::string& deviceKey : subKeys(registry, branch.get())) {
      const auto keep = wanted.find(upper(deviceKey));
      if (keep == wanted.end()) {
        // No board has this device key, so it goes with all its instances.
        if (Win32Error del = registry.deleteTree(branch.get(), deviceKey); del != ERROR_SUCCESS) return del;
        continue;
      }
      HKEY rawDevice = 0;
      if (registry.openKey(branch.get(), deviceKey, KEY_READ, &rawDevice) != ERROR_SUCCESS) continue;
      RegKey deviceKeyHandle(registry, rawDevice);
      for (const std::string& instance : subKeys(registry, deviceKeyHandle.get())) {
        if (keep->second.count(upper(instance))) continue;
        // The path starts from the branch because the device key's own handle was opened for
        // reading only. This is the case of a board that moved to another slot while an identical
        // one, or the board itself, still needs the device key.
        if (Win32Error del = registry.deleteTree(branch.get(), deviceKey + "\\" + instance); del != ERROR_SUCCESS)
          return del;
      }
    }
    for (const auto& entry : entries)
      if (Win32Error written = writeEntry(registry, branch.get(), entry); written != ERROR_SUCCESS) return written;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS && error) *error = describe(rc, "cannot write the hardware tree HKLM\\" + branchPath);
  return rc;
}

// Leaves other boards' entries as they are, so it suits a board added to a tree that is already
// there. Unlike the full rewrite it asks for write access to the branch at once, even when the
// entry turns out to match.
Win32Error writePciTreeEntry(Machine& machine, const PciBoard& board, std::string* error) {
  Registry& registry = machine.registry();
  const std::string branchPath(pciEnumKey(machine));
  const TreeEntry entry = treeEntryFor(machine, board);
  Win32Error rc = registry.transaction([&]() -> Win32Error {
    HKEY raw = 0;
    if (Win32Error created =
            registry.createKey(HKEY_LOCAL_MACHINE, branchPath, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw);
        created != ERROR_SUCCESS)
      return created;
    RegKey branch(registry, raw);
    return writeEntry(registry, branch.get(), entry);
  });
  // `error` may be null; the code is returned either way.
  if (rc != ERROR_SUCCESS && error) *error = describe(rc, "cannot write the hardware tree HKLM\\" + branchPath);
  return rc;
}

}  // namespace winsys::pci
