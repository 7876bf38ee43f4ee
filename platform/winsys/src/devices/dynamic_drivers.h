// The 95 family's dynamic drivers loaded in this process. A dynamic driver
// lives as long as the handles that loaded it (delete-on-close opens): each
// such open counts, and the last close unloads it. While it is loaded, a
// plain open of "\\.\NAME" reaches it too. Handles belong to a process, so
// the table does: nothing of it goes into the machine's state.
#pragma once

#include <filesystem>
#include <string>

#include "devices/built_in_driver.h"

namespace winsys::devices {

// Counts one more load of the driver under `name` (upper case, without
// ".VXD") on the machine in `machineDir`.
void retainDynamicDriver(const std::filesystem::path& machineDir, const std::string& name,
                         const BuiltInDriver& driver);
// Counts one load less; the driver is unloaded at zero.
void releaseDynamicDriver(const std::filesystem::path& machineDir, const std::string& name);
// The loaded driver of that name, or nullptr.
const BuiltInDriver* loadedDynamicDriver(const std::filesystem::path& machineDir, const std::string& name);

}  // namespace winsys::devices
