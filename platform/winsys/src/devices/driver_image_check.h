// The check every driver file passes before its driver runs: its bytes must
// be exactly the descriptor of one of the package's drivers of that kind.
// Anything else under a driver's name (a planted file, a damaged copy, a
// real Windows driver) is refused and never runs.
#pragma once

#include <filesystem>

#include "devices/built_in_driver.h"
#include "winsys/errors.h"

namespace winsys::devices {

// ERROR_FILE_NOT_FOUND when there is no such file, ERROR_BAD_DRIVER when it
// is not a descriptor of a driver of `kind`, or the error reading it.
Win32Error checkDriverImage(const std::filesystem::path& file, DriverKind kind, const BuiltInDriver** driver);

}  // namespace winsys::devices
