// The service's entries in the machine's registry: the COM class, its
// interface and application identifier (/regserver, /UnRegserver) and the
// Win32 service "HalvaneBroltCtl" (/service).
#pragma once

#include <string>

#include "winsys/machine.h"

namespace broltctl {

inline constexpr const char* kServiceName = "HalvaneBroltCtl";
inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\HalvaneBroltCtl";
inline constexpr const char* kExeName = "BroltCtl.exe";

// `serverCommand` is the command line COM starts the server with (the
// program's path, quoted when it holds spaces).
winsys::Win32Error registerServer(winsys::Registry& registry, const std::string& serverCommand,
                                  std::string* error);
// Removes the class, interface and application entries and, when present,
// the service. Entries already gone are no error.
winsys::Win32Error unregisterServer(winsys::Registry& registry, std::string* error);
// registerServer, then the service entry with `imagePath` (own process,
// started on demand until setup makes it automatic, LocalSystem).
winsys::Win32Error registerService(winsys::Registry& registry, const std::string& serverCommand,
                                   const std::string& imagePath, std::string* error);

}  // namespace broltctl
