// Sending a deleted item to the recycle bin: a folder per item holding the
// item under its own name and a record ("INFO") of where it came from.
#pragma once

#include <filesystem>
#include <string_view>

#include "winsys/shell_fileop.h"

namespace winsys::shell {

Win32Error sendToRecycleBin(const FileOpEnvironment& environment, const std::filesystem::path& hostPath,
                            std::string_view originalPath);

}  // namespace winsys::shell
