// newdev.dll on a machine: a file in the system directory that stands for
// the library built into winsys, loaded by name and asked for its export.
#include "winsys/atomic_file.h"
#include "winsys/machine.h"
#include "winsys/newdev.h"

namespace winsys {
namespace {

constexpr std::string_view kExportName = "UpdateDriverForPlugAndPlayDevicesA";

// Forwards the one supported export to the driver update code and remembers the outcome of the
// last failed lookup or call. The machine is held by reference and must outlive this object.
class BuiltInDeviceInstallLibrary final : public DeviceInstallLibrary {
 public:
  explicit BuiltInDeviceInstallLibrary(Machine& machine) : machine_(machine) {}

  std::optional<UpdateDriverForPlugAndPlayDevicesProc> procAddress(std::string_view name) override {
    if (name != kExportName) {  // export names are exact, case and all
      lastError_ = ERROR_PROC_NOT_FOUND;
      return std::nullopt;
    }
    // The returned function captures this object, so it must not be called after the library is
    // destroyed.
    return [this](std::uintptr_t, const char* hardwareId, const char* infPath, std::uint32_t flags,
                  bool* rebootRequired) {
      // Null is tested before the first character is read. On this path *rebootRequired is left as
      // the caller had it.
      if (!hardwareId || !infPath || !*hardwareId || !*infPath) {
        lastError_ = ERROR_INVALID_PARAMETER;
        lastMessage_ = "no hardware id or no INF path";
        return false;
      }
      DriverUpdateResult result = updateDriverForPlugAndPlayDevices(machine_, hardwareId, infPath, flags);
      lastError_ = result.status;
      lastMessage_ = result.message;
      // Set to false when the update failed, so after an attempted update the caller never reads a
      // stale value.
      if (rebootRequired) *rebootRequired = result.status == ERROR_SUCCESS && result.rebootRequired;
      return result.status == ERROR_SUCCESS;
    };
  }
  Win32Error lastError() const override { return lastError_; }
  const std::string& lastMessage() const override { return lastMessage_; }

 private:
  Machine& machine_;
  Win32Error lastError_ = ERROR_SUCCESS;
  std::string lastMessage_;
};

std::string libraryPath(const Machine& machine) {
  return machine.systemDirectory() + "\\" + std::string(DeviceInstallLibrary::kFileName);
}

}  // namespace

std::string_view DeviceInstallLibrary::fileText() {
  return "newdev.dll: the device installation library of this machine.\r\n"
         "It is built into winsys; this file only says the system has it.\r\n";
}

// Only the presence of a regular file decides; its contents are not read. The error_code overload
// keeps a file system error from throwing, and such an error counts as a missing module.
std::unique_ptr<DeviceInstallLibrary> DeviceInstallLibrary::load(Machine& machine, Win32Error* error) {
  auto host = machine.hostPath(libraryPath(machine));
  std::error_code ec;
  if (!host || !std::filesystem::is_regular_file(*host, ec)) {
    if (error) *error = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  if (error) *error = ERROR_SUCCESS;
  return std::make_unique<BuiltInDeviceInstallLibrary>(machine);
}

// Writes the marker file that load() looks for, at the same path from libraryPath(). The error
// text is set only on failure.
Win32Error DeviceInstallLibrary::install(const Machine& machine, std::string* error) {
  const std::string name = libraryPath(machine);
  auto host = machine.hostPath(name);
  if (!host) {
    if (error) *error = "cannot place " + name + " on the machine";
    return ERROR_PATH_NOT_FOUND;
  }
  Win32Error status = replaceFileAtomically(*host, fileText());
  if (status != ERROR_SUCCESS && error) *error = "cannot write " + name + ": " + win32ErrorText(status);
  return status;
}

}  // namespace winsys
