// The provider's classes in the management repository, and their removal.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "winsys/com.h"

namespace winsys {
class Machine;
}

namespace mervil {

inline constexpr std::string_view kProviderNamespace = "root\\cimv2";
// In the order they are deleted.
inline constexpr std::array<std::string_view, 6> kProviderClasses = {
    "Quo_NetworkAdapter",         "Quo_NetworkAdapterTeam",    "Quo_TeamedMemberAdapter",
    "Quo_NetworkInterfaceDriver", "Quo_NetworkVirtualAdapter", "Quo_NetworkInterfaceController"};

struct ClassDeletion {
  std::string_view className;
  winsys::com::HRESULT status = 0;
};

struct ClassRemoval {
  winsys::com::HRESULT created = 0;    // the locator's creation
  winsys::com::HRESULT connected = 0;  // ConnectServer (0 when not reached)
  std::vector<ClassDeletion> deletions;  // one per class tried, in order
};

// On a thread that is in COM: creates the locator in process, connects to
// root\cimv2 and deletes each class; a class that cannot be deleted is
// passed over. Every interface is released before it returns.
ClassRemoval removeProviderClasses(winsys::Machine& machine);

}  // namespace mervil
