// Loading and unloading the NT family's kernel drivers, as the service
// control manager does when a kernel-driver service starts and stops.
#include "devices/built_in_driver.h"
#include "devices/driver_image_check.h"
#include "devices/loaded_drivers.h"
#include "winsys/devices.h"
#include "winsys/machine.h"

namespace winsys {

Win32Error loadKernelDriver(Machine& machine, std::string_view serviceName,
                            const std::filesystem::path& imageHostPath) {
  // The 95 family has no kernel-driver services: its drivers load as
  // dynamic drivers through openDevice.
  if (!machine.isNtFamily()) return ERROR_NOT_SUPPORTED;
  if (serviceName.empty()) return ERROR_INVALID_NAME;
  devices::LoadedDriverTable table(machine);
  if (table.find(serviceName)) return ERROR_SERVICE_ALREADY_RUNNING;
  const devices::BuiltInDriver* driver = nullptr;
  if (Win32Error rc = devices::checkDriverImage(imageHostPath, devices::DriverKind::Kernel, &driver);
      rc != ERROR_SUCCESS)
    return rc;
  devices::LoadedDriver record;
  record.serviceName = std::string(serviceName);
  record.driverName = std::string(driver->name);
  record.image = imageHostPath;
  record.devices = driver->entry();  // the driver's entry creates its device objects
  return table.add(record);
}

Win32Error unloadKernelDriver(Machine& machine, std::string_view serviceName) {
  return devices::LoadedDriverTable(machine).remove(serviceName);
}

bool isKernelDriverLoaded(const Machine& machine, std::string_view serviceName) {
  return devices::LoadedDriverTable(machine).find(serviceName).has_value();
}

}  // namespace winsys
