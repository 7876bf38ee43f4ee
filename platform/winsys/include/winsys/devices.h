// The machine's device layer: drivers loaded into it create named device
// objects, and `\\.\NAME` opens one for device control requests
// (DeviceIoControl with buffered input and output).
//
// Only driver files the package built ever load: a driver file is checked
// against the package's own drivers, so a file planted under a driver's
// name never runs as code (ERROR_BAD_DRIVER).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "winsys/errors.h"

namespace winsys {

class Machine;

// CreateFile's values, as far as devices use them.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

// CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS).
constexpr std::uint32_t bufferedControlCode(std::uint32_t function) {
  return (0x22u << 16) | (function << 2);
}

// An open device. Closing it (destruction) of a dynamic driver's handle
// (the 95 family's delete-on-close open) unloads that driver.
class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  // DeviceIoControl: `*bytesReturned` is what the driver wrote to `output`.
  // ERROR_INVALID_FUNCTION for a code the driver does not know,
  // ERROR_INSUFFICIENT_BUFFER / ERROR_INVALID_PARAMETER for buffers of the
  // wrong size, ERROR_ACCESS_DENIED for a handle opened without the access
  // the code needs.
  virtual Win32Error control(std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                             std::uint32_t outputSize, std::uint32_t* bytesReturned) = 0;
};

// CreateFile on "\\.\NAME" (the name as a script or program writes it).
// NT family: opens a device object a loaded driver created
// (ERROR_FILE_NOT_FOUND when none has that name). 95 family: with
// CREATE_NEW and FILE_FLAG_DELETE_ON_CLOSE, "\\.\NAME" or "\\.\NAME.VXD"
// loads the dynamic driver NAME.VXD found in the current directory, then the
// system directory, for the life of the handle (ERROR_FILE_NOT_FOUND when
// neither has it, ERROR_BAD_DRIVER when the file is not the package's).
std::unique_ptr<DeviceHandle> openDevice(Machine& machine, std::string_view name, std::uint32_t desiredAccess,
                                         std::uint32_t shareMode, std::uint32_t creationDisposition,
                                         std::uint32_t flags, Win32Error* error);

// What the service control manager calls to start and stop a kernel-driver
// service: checks the image (a host path) against the package's drivers,
// runs the driver's entry, which creates its device objects, and records
// them in the machine's state so that every process sees them. Unloading
// removes the driver's devices. ERROR_FILE_NOT_FOUND, ERROR_BAD_DRIVER,
// ERROR_SERVICE_ALREADY_RUNNING when the service's driver is loaded.
Win32Error loadKernelDriver(Machine& machine, std::string_view serviceName,
                            const std::filesystem::path& imageHostPath);
Win32Error unloadKernelDriver(Machine& machine, std::string_view serviceName);
bool isKernelDriverLoaded(const Machine& machine, std::string_view serviceName);

}  // namespace winsys
