/*
 * Keeps the table of drivers and finds them by name, and packaged descriptors by file name.
 */
#include "devices/built_in_driver.h"

#include "devices/driver_descriptors.h"
#include "devices/drivers/pildex.h"
#include "machine/ini_file.h"

namespace winsys::devices {

const std::vector<BuiltInDriver>& builtInDrivers() {
  // Built once on first use and const, so pointers into it stay valid.
  static const std::vector<BuiltInDriver> drivers = {
      {"Pildex", "Pildex.SYS", DriverKind::Kernel, &pildexKernelEntry, &pildexDispatch},
      {"PILDEX", "PILDEX.VXD", DriverKind::Dynamic, nullptr, &pildexDispatch},
  };
  return drivers;
}

const BuiltInDriver* builtInDriverNamed(std::string_view name) {
  // Case matters here: "Pildex" finds the kernel driver, "PILDEX" the dynamic one.
  for (const auto& driver : builtInDrivers())
    if (driver.name == name) return &driver;
  return nullptr;
}

std::string_view packageDescriptor(std::string_view fileName) {
  for (const auto& file : packageDescriptorFiles())
    if (machine::iequals(file.fileName, fileName)) return file.content;
  // No match gives an empty view.
  return {};
}

}  // namespace winsys::devices
