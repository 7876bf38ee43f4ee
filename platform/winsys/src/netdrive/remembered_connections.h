// The user's remembered network connections in the registry,
// HKCU\Network\<letter>, with the values Windows writes there.
#pragma once

#include <optional>
#include <vector>

#include "winsys/network_drives.h"
#include "winsys/registry.h"

namespace winsys::netdrive {

inline constexpr std::string_view kNetworkKey = "Network";

// Writes (or replaces) the letter's key, all values in one transaction.
Win32Error rememberConnection(Registry& registry, const RememberedConnection& connection);
// Removes the letter's key; ERROR_FILE_NOT_FOUND when there is none.
Win32Error forgetConnection(Registry& registry, char letter);
std::optional<RememberedConnection> rememberedConnection(Registry& registry, char letter);
std::vector<RememberedConnection> allRememberedConnections(Registry& registry);

}  // namespace winsys::netdrive
