// Writing the registry, or one key and everything below it, as a .reg file.
#pragma once

#include <string>
#include <string_view>

#include "reg_file.h"

namespace regfile {

// `keyPath` names the key as the editor does ("HKEY_LOCAL_MACHINE\SOFTWARE"
// or with a short root, "HKLM\SOFTWARE"); empty exports the whole registry:
// HKEY_LOCAL_MACHINE and HKEY_USERS, which hold every other root. Keys come
// in the registry's own order (subkeys sorted, values in creation order),
// read in one snapshot. False and `error` when the key is missing or its
// contents cannot be written in `format`.
bool exportRegistry(winsys::Registry& registry, std::string_view keyPath, RegFormat format, std::uint32_t codePage,
                    std::string* bytes, std::string* error);

}  // namespace regfile
