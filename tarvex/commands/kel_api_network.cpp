// TKel_API's network drive operations, over winsys's network connections.
#include "commands/kel_api.h"
#include "winsys/network_drives.h"

namespace tarvex {

// Connects and disconnects network drives through winsys; each call returns only whether it worked
// and leaves the reason in the shared lastNetworkError_, on success too, so read it before the
// next call overwrites it.
bool TKel_API::ConnectDrive(std::string_view remoteShare, std::string_view userName, std::string_view password,
                            std::string_view localDrive) {
  const winsys::NetworkResult result =
      winsys::connectNetworkDrive(machine_, remoteShare, userName, password, localDrive);
  lastNetworkError_ = result.reason;
  return result.ok();
}

bool TKel_API::DisconnectDrive(char letter) {
  const winsys::NetworkResult result = winsys::disconnectNetworkDrive(machine_, letter);
  lastNetworkError_ = result.reason;
  return result.ok();
}

}  // namespace tarvex
