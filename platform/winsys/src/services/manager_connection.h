// A client's way to the machine's manager: connect to its socket, starting
// the manager when none serves yet.
#pragma once

#include <string>
#include <vector>

#include "services/wire.h"
#include "winsys/com.h"
#include "winsys/machine.h"

namespace winsys::services {

// Connects to the running manager; false when none accepts.
bool connectToManager(const Machine& machine, com::UniqueFd* connection);
// Connects, starting the manager (detached, in a session of its own, from
// the tools directory) when none runs. ERROR_FILE_NOT_FOUND when the manager's program is missing, ERROR_RPC_SERVER_UNAVAILABLE
// when it does not come up in time, ERROR_ACCESS_DENIED when this user may
// not start it (serviceManagerStartRefusal); `error` says which.
Win32Error connectOrStartManager(const Machine& machine, com::UniqueFd* connection, std::string* error);

// One request and its answer on a connection; nothing when the manager went.
std::optional<std::vector<std::uint8_t>> callManager(int connection, const WireWriter& request);

}  // namespace winsys::services
