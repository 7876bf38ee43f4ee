// The kernel drivers loaded into a machine and their device objects, kept
// in the machine's state so that every process of the machine sees them:
// one record file per loaded driver in <state>/devices/, written whole
// through a temporary file and a rename (a reader sees it complete or not at
// all), and changed only under <state>/devices/devices.lock, so that two
// processes never load the same service or create the same device twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {
class Machine;
}

namespace winsys::devices {

struct LoadedDriver {
  std::string serviceName;            // as the service control manager gave it
  std::string driverName;             // the built-in driver ("Pildex")
  std::filesystem::path image;        // the driver file that was checked
  std::vector<std::string> devices;   // device object names, upper case
};

class LoadedDriverTable {
 public:
  explicit LoadedDriverTable(const Machine& machine);

  // Records a driver under the table's lock. ERROR_SERVICE_ALREADY_RUNNING
  // when the service has a record, ERROR_ALREADY_EXISTS when another
  // driver holds one of its device names.
  Win32Error add(const LoadedDriver& driver);
  // ERROR_SERVICE_NOT_ACTIVE when the service has no record.
  Win32Error remove(std::string_view serviceName);
  std::optional<LoadedDriver> find(std::string_view serviceName) const;
  // The loaded driver that created the device (name compared without regard to case).
  std::optional<LoadedDriver> findDevice(std::string_view deviceName) const;
  std::vector<LoadedDriver> all() const;

 private:
  std::filesystem::path recordPath(std::string_view serviceName) const;
  std::filesystem::path dir_;
  std::uint32_t codePage_;  // device names compare as the machine compares names
};

}  // namespace winsys::devices
