// An open device: the requests go to the built-in driver's dispatch routine
// in the calling process, with the machine the handle was opened on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "devices/built_in_driver.h"
#include "winsys/devices.h"

namespace winsys::devices {

class BuiltInDeviceHandle final : public DeviceHandle {
 public:
  // `machine` must outlive the handle.
  BuiltInDeviceHandle(const Machine& machine, const BuiltInDriver& driver, std::uint32_t desiredAccess)
      : machine_(machine), driver_(driver), access_(desiredAccess) {}
  // A handle that loaded a dynamic driver: closing it counts that load off
  // (dynamic_drivers.h), and the last close unloads the driver.
  BuiltInDeviceHandle(const Machine& machine, const BuiltInDriver& driver, std::uint32_t desiredAccess,
                      std::filesystem::path machineDir, std::string dynamicName)
      : machine_(machine),
        driver_(driver),
        access_(desiredAccess),
        loadedDynamic_(true),
        machineDir_(std::move(machineDir)),
        dynamicName_(std::move(dynamicName)) {}
  ~BuiltInDeviceHandle() override;
  BuiltInDeviceHandle(const BuiltInDeviceHandle&) = delete;
  BuiltInDeviceHandle& operator=(const BuiltInDeviceHandle&) = delete;

  Win32Error control(std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                     std::uint32_t outputSize, std::uint32_t* bytesReturned) override;

 private:
  const Machine& machine_;
  const BuiltInDriver& driver_;
  std::uint32_t access_;
  bool loadedDynamic_ = false;
  std::filesystem::path machineDir_;
  std::string dynamicName_;
};

}  // namespace winsys::devices
