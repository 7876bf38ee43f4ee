// CreateFile on "\\.\NAME": the NT family opens a device object of a loaded
// kernel driver; the 95 family loads a dynamic driver with a delete-on-close
// open, or reaches one that a handle of this process loaded.
#include <string>

#include "devices/built_in_driver.h"
#include "devices/device_handle.h"
#include "devices/driver_image_check.h"
#include "devices/dynamic_drivers.h"
#include "devices/loaded_drivers.h"
#include "fsutil/code_page_case.h"
#include "winsys/devices.h"
#include "winsys/machine.h"

namespace winsys {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kDynamicSuffix = ".VXD";

// The NAME of "\\.\NAME"; nothing for another form or a NAME that holds a
// path (a device name is one plain name).
std::optional<std::string> deviceName(std::string_view name) {
  if (name.size() <= kDevicePrefix.size() || name.substr(0, kDevicePrefix.size()) != kDevicePrefix)
    return std::nullopt;
  const std::string_view rest = name.substr(kDevicePrefix.size());
  if (rest.find_first_of("\\/:") != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

std::unique_ptr<DeviceHandle> fail(Win32Error* error, Win32Error code) {
  if (error) *error = code;
  return nullptr;
}

// The dynamic driver file NAME.VXD: the current directory as the machine
// sees it first, then the system directory.
std::optional<std::filesystem::path> findDynamicDriverFile(const Machine& machine, const std::string& fileName,
                                                           Win32Error* searchError) {
  *searchError = ERROR_FILE_NOT_FOUND;
  for (const std::string& folder : {machine.currentDirectory(), machine.systemDirectory()}) {
    if (folder.empty()) continue;
    const std::string separator = folder.back() == '\\' || folder.back() == '/' ? "" : "\\";
    const auto resolved = machine.resolveName(folder + separator + fileName);
    if (!resolved.name) continue;
    std::error_code ec;
    if (std::filesystem::exists(resolved.name->host, ec)) return resolved.name->host;
  }
  return std::nullopt;
}

std::unique_ptr<DeviceHandle> openOnNt(const Machine& machine, const std::string& name, std::uint32_t access,
                                       Win32Error* error) {
  const auto loaded = devices::LoadedDriverTable(machine).findDevice(name);
  if (!loaded) return fail(error, ERROR_FILE_NOT_FOUND);
  const devices::BuiltInDriver* driver = devices::builtInDriverNamed(loaded->driverName);
  if (!driver) return fail(error, ERROR_FILE_NOT_FOUND);  // a record of a driver this build lacks
  return std::make_unique<devices::BuiltInDeviceHandle>(machine, *driver, access);
}

std::unique_ptr<DeviceHandle> openOn95(const Machine& machine, std::string name, std::uint32_t access,
                                       std::uint32_t creationDisposition, std::uint32_t flags, Win32Error* error) {
  std::string key = fsutil::upperCase(name, machine.codePage());
  if (key.size() > kDynamicSuffix.size() && key.ends_with(kDynamicSuffix)) {
    key.resize(key.size() - kDynamicSuffix.size());
    name.resize(name.size() - kDynamicSuffix.size());
  }
  const bool loads = creationDisposition == CREATE_NEW && (flags & FILE_FLAG_DELETE_ON_CLOSE);
  if (const devices::BuiltInDriver* loaded = devices::loadedDynamicDriver(machine.dir(), key)) {
    if (!loads) return std::make_unique<devices::BuiltInDeviceHandle>(machine, *loaded, access);
    devices::retainDynamicDriver(machine.dir(), key, *loaded);
    return std::make_unique<devices::BuiltInDeviceHandle>(machine, *loaded, access, machine.dir(), key);
  }
  // Only a delete-on-close open loads a driver; the machine has no static
  // drivers to open by name.
  if (!loads) return fail(error, ERROR_FILE_NOT_FOUND);
  Win32Error searchError = ERROR_FILE_NOT_FOUND;
  const auto file = findDynamicDriverFile(machine, name + ".VXD", &searchError);
  if (!file) return fail(error, searchError);
  const devices::BuiltInDriver* driver = nullptr;
  if (Win32Error rc = devices::checkDriverImage(*file, devices::DriverKind::Dynamic, &driver); rc != ERROR_SUCCESS)
    return fail(error, rc);
  devices::retainDynamicDriver(machine.dir(), key, *driver);
  return std::make_unique<devices::BuiltInDeviceHandle>(machine, *driver, access, machine.dir(), key);
}

}  // namespace

std::unique_ptr<DeviceHandle> openDevice(Machine& machine, std::string_view name, std::uint32_t desiredAccess,
                                         std::uint32_t /*shareMode*/, std::uint32_t creationDisposition,
                                         std::uint32_t flags, Win32Error* error) {
  if (error) *error = ERROR_SUCCESS;
  const auto device = deviceName(name);
  if (!device) return fail(error, ERROR_INVALID_NAME);
  if (machine.isNtFamily()) return openOnNt(machine, *device, desiredAccess, error);
  return openOn95(machine, *device, desiredAccess, creationDisposition, flags, error);
}

}  // namespace winsys
