// Finding the version block inside a program file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "winsys/errors.h"

namespace winsys::detail {

// PE32 / PE32+: resource directory, type RT_VERSION (16), first name, first
// language.
Win32Error versionBlockFromPe(std::span<const std::uint8_t> image, std::vector<std::uint8_t>* block,
                              std::string* error);
// ELF (32 or 64 bit, little-endian): the ".halvane_version" section.
Win32Error versionBlockFromElf(std::span<const std::uint8_t> image, std::vector<std::uint8_t>* block,
                               std::string* error);

}  // namespace winsys::detail
