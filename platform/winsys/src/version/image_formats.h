// Finding the version block inside a program file, through a view that
// reads only what the search looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "version/byte_view.h"
#include "winsys/errors.h"

namespace winsys::detail {

// PE32 / PE32+: resource directory, type RT_VERSION (16), first name, first
// language.
Win32Error versionBlockFromPe(const ByteView& image, std::vector<std::uint8_t>* block,
                              std::string* error);
// ELF (32 or 64 bit, little-endian): the ".halvane_version" section.
Win32Error versionBlockFromElf(const ByteView& image, std::vector<std::uint8_t>* block,
                               std::string* error);

}  // namespace winsys::detail
