/*
 * Carries out the setup's requests: boxes go to the windows if there are any and otherwise to the
 * headless host, while file checks and the driver update go to the machine. Without a machine both
 * of these report failure, and the reason is printed once.
 */
#include "machine_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "winsys/newdev.h"

namespace driversetup {

MachineHost::MachineHost(std::unique_ptr<winsys::Machine> machine, std::string machineError,
                         std::unique_ptr<DriverSetupUi> windows, std::unique_ptr<winsys::UiHost> headless)
    : machine_(std::move(machine)),
      machineError_(std::move(machineError)),
      windows_(std::move(windows)),
      headless_(std::move(headless)) {}

bool MachineHost::haveMachine() {
  if (machine_) return true;
  if (!machineErrorShown_) std::fprintf(stderr, "driversetup: no machine: %s\n", machineError_.c_str());
  machineErrorShown_ = true;
  return false;
}

void MachineHost::messageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon) {
  if (windows_) {
    windows_->messageBox(text, caption, icon);
    return;
  }
  // The headless host needs a caption, so a box without one gets "Error".
  headless_->messageBox(caption.value_or("Error"), text);
}

bool MachineHost::fileReadable(std::string_view path) {
  if (!haveMachine()) return false;
  auto host = machine_->hostPath(path);
  if (!host) return false;
  const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void MachineHost::startProgress() {
  // Without windows nothing is started, yet finishProgress is still called.
  if (windows_) progress_.start(windows_->progressWindow());
}

void MachineHost::finishProgress() { progress_.finish(); }

bool MachineHost::updateDriver(std::string_view hardwareId, std::string_view infPath, bool silent) {
  if (!haveMachine()) return false;
  // newdev.dll, loaded by name when needed and released afterwards.
  winsys::Win32Error error = winsys::ERROR_SUCCESS;
  // The library stays loaded until this method returns, which covers the call through update.
  auto library = winsys::DeviceInstallLibrary::load(*machine_, &error);
  if (!library) return false;
  auto update = library->procAddress("UpdateDriverForPlugAndPlayDevicesA");
  if (!update) return false;
  bool rebootRequired = false;
  // A string_view need not end in a zero, which the C interface requires; hence the copies.
  const std::string id(hardwareId);
  const std::string path(infPath);
  return (*update)(0, id.c_str(), path.c_str(), winsys::INSTALLFLAG_FORCE, silent ? &rebootRequired : nullptr);
}

}  // namespace driversetup
