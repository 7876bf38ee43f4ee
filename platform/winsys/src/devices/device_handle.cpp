#include "devices/device_handle.h"

#include "devices/dynamic_drivers.h"

namespace winsys::devices {
namespace {

// The required-access field of a control code (bits 14 and 15):
// FILE_READ_ACCESS and FILE_WRITE_ACCESS.
constexpr std::uint32_t kFileReadAccess = 1;
constexpr std::uint32_t kFileWriteAccess = 2;
constexpr std::uint32_t kMethodMask = 3;
constexpr std::uint32_t kMethodBuffered = 0;

bool hasAccessFor(std::uint32_t code, std::uint32_t access) {
  const std::uint32_t required = (code >> 14) & 3;
  if ((required & kFileReadAccess) && !(access & GENERIC_READ)) return false;
  if ((required & kFileWriteAccess) && !(access & GENERIC_WRITE)) return false;
  return true;
}

}  // namespace

BuiltInDeviceHandle::~BuiltInDeviceHandle() {
  if (loadedDynamic_) releaseDynamicDriver(machineDir_, dynamicName_);
}

Win32Error BuiltInDeviceHandle::control(std::uint32_t code, const void* input, std::uint32_t inputSize,
                                        void* output, std::uint32_t outputSize, std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  // The access a code needs is checked before any driver sees the request,
  // as the I/O manager does.
  if (!hasAccessFor(code, access_)) return ERROR_ACCESS_DENIED;
  if ((inputSize && !input) || (outputSize && !output) || !bytesReturned) return ERROR_INVALID_PARAMETER;
  // Only the buffered method exists here: the built-in drivers define no
  // direct or neither-method codes, so such a code is one they do not know.
  if ((code & kMethodMask) != kMethodBuffered) return ERROR_INVALID_FUNCTION;
  ControlRequest request;
  request.code = code;
  request.input = {static_cast<const std::uint8_t*>(input), inputSize};
  request.output = {static_cast<std::uint8_t*>(output), outputSize};
  std::uint32_t written = 0;
  const Win32Error rc = driver_.dispatch(machine_, request, &written);
  *bytesReturned = rc == ERROR_SUCCESS ? written : 0;
  return rc;
}

}  // namespace winsys::devices
