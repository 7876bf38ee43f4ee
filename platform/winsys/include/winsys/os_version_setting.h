// Setting the Windows version a machine reports (GetVersionEx): its
// platform, major and minor version and build number, kept in machine.ini's
// [Version] section. A machine opened afterwards reports the new numbers;
// one opened before keeps those it read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "winsys/errors.h"
#include "winsys/machine.h"

namespace winsys {

struct OsVersionNumbers {
  std::uint32_t platformId = VER_PLATFORM_WIN32_NT;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;  // the build alone, at most 65535
};

// "win32s", "windows" (alias "95"), "nt", or the number 0, 1 or 2.
std::optional<std::uint32_t> parsePlatformName(std::string_view text);
std::string_view platformName(std::uint32_t platformId);

// Writes the numbers into the machine in `machineDir`. ERROR_INVALID_PARAMETER
// for an unknown platform or a build above 65535 (the version record's build
// is 16 bits), ERROR_ACCESS_DENIED for a plain user (the machine's
// personality is the administrators'), ERROR_BADDB when machine.ini cannot be
// read; `error` then says why.
Win32Error setMachineOsVersion(const Machine& machine, const OsVersionNumbers& numbers, std::string* error);

}  // namespace winsys
