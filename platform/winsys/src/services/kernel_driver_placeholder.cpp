// Until the device layer is part of the library, a kernel driver cannot be
// loaded: the manager says so with ERROR_NOT_SUPPORTED. This file goes when
// src/devices brings the real functions.
#include "winsys/devices.h"

namespace winsys {

Win32Error loadKernelDriver(Machine&, std::string_view, const std::filesystem::path&) { return ERROR_NOT_SUPPORTED; }
Win32Error unloadKernelDriver(Machine&, std::string_view) { return ERROR_SERVICE_NOT_ACTIVE; }
bool isKernelDriverLoaded(const Machine&, std::string_view) { return false; }

}  // namespace winsys
