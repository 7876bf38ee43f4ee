// What a restart does to the machine: volatile keys go, RunOnce entries run.
#include "machine/folder_layout.h"
#include "machine/machine_impl.h"
#include "machine/restart_steps.h"
#include "winsys/network_drives.h"
#include "winsys/pci_bus.h"
#include "winsys/services.h"
#include "winsys/session.h"

namespace winsys {
namespace {

struct RunOnceKey {
  HKEY root;
  std::string_view path;
};

// The names of the key's values now, in enumeration order: entries that
// those programs add run at the next restart, as on Windows.
std::vector<std::string> valueNames(Registry& registry, HKEY key) {
  std::vector<std::string> names;
  RegValue value;
  for (std::uint32_t index = 0; registry.enumValue(key, index, &value) == ERROR_SUCCESS; ++index)
    names.push_back(value.name);
  return names;
}

// REG_EXPAND_SZ command lines name the system's folders by variable.
std::string expandCommandLine(const Machine& machine, const std::string& text) {
  machine::FolderContext context = machine::folderContext(machine.preset(), machine.userName());
  context.systemRoot = machine.windowsDirectory();
  context.userProfile = machine.profileDirectory();
  return machine::expandFolderTemplate(text, context);
}

void runKey(Machine& machine, const RunOnceKey& runOnce, RestartReport& report) {
  Registry& registry = machine.registry();
  HKEY raw = 0;
  if (registry.openKey(runOnce.root, runOnce.path, KEY_READ | KEY_SET_VALUE, &raw) != ERROR_SUCCESS) {
    // A plain user may read a key it may not change: list what cannot run.
    if (registry.openKey(runOnce.root, runOnce.path, KEY_READ, &raw) != ERROR_SUCCESS) return;
  }
  RegKey key(registry, raw);
  std::string keyPath;
  registry.keyPath(key.get(), &keyPath);
  for (const std::string& name : valueNames(registry, key.get())) {
    RestartEntry entry;
    entry.key = keyPath;
    entry.valueName = name;
    RegValue value;
    if (registry.queryValue(key.get(), name, &value) != ERROR_SUCCESS) continue;  // gone meanwhile
    entry.commandLine = regValueAsString(value);
    // Removed before it runs, so that a program that restarts the machine
    // does not run again.
    Win32Error removed = registry.deleteValue(key.get(), name);
    if (removed != ERROR_SUCCESS) {
      entry.result.status = removed;
    } else if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) {
      entry.result.status = ERROR_INVALID_DATA;
    } else {
      if (value.type == REG_EXPAND_SZ) entry.commandLine = expandCommandLine(machine, entry.commandLine);
      entry.result = runCommandLine(machine, entry.commandLine);
    }
    report.entries.push_back(std::move(entry));
  }
}

}  // namespace

bool RestartReport::allSucceeded() const {
  if (volatileKeys != ERROR_SUCCESS || services != ERROR_SUCCESS || session != ERROR_SUCCESS) return false;
  for (const auto& entry : entries)
    if (entry.result.status != ERROR_SUCCESS) return false;
  return true;
}

namespace machine {

void bootMachine(Machine& machine, RestartReport& report) {
  // Shut down: the services stop. Boot: the volatile keys go, the
  // automatic services start.
  report.services = stopMachine(machine);
  report.volatileKeys = machine.registry().dropVolatileKeys();
  rebuildPciHardwareTree(machine, nullptr);  // the hardware tree follows the bus as it is now
  const Win32Error started = ensureMachineRunning(machine);
  if (report.services == ERROR_SUCCESS) report.services = started;
}

void runRunOnceEntries(Machine& machine, RestartReport& report) {
  constexpr std::string_view runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  constexpr std::string_view runServicesOnce =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce";
  if (!machine.isNtFamily()) runKey(machine, {HKEY_LOCAL_MACHINE, runServicesOnce}, report);
  runKey(machine, {HKEY_LOCAL_MACHINE, runOnce}, report);
  runKey(machine, {HKEY_CURRENT_USER, runOnce}, report);
}

}  // namespace machine

RestartReport restartMachine(Machine& machine) {
  RestartReport report;
  // Nothing of the session before the start survives it, its network
  // drives included (a restart through exitWindows ended them already).
  endSessionNetworkConnections(machine);
  machine::bootMachine(machine, report);
  // The user logs on again: the log-on runs the RunOnce entries.
  const RestartReport logOnReport = logOn(machine);
  report.entries = logOnReport.entries;
  report.session = logOnReport.session;
  return report;
}

}  // namespace winsys
