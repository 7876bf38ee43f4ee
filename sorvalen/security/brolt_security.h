// Who may start and call the priority control service: its application
// identifier's two permission values, set so that the local Administrators
// group is the one principal the setup grants.
#pragma once

#include <string_view>

#include "security_messages.h"
#include "winsys/machine.h"

namespace sorvalen {

inline constexpr std::string_view kControlServiceAppId = "{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}";
inline constexpr std::string_view kAccessPermission = "AccessPermission";
inline constexpr std::string_view kLaunchPermission = "LaunchPermission";
inline constexpr std::string_view kGrantedPrincipal = "Administrators";

// SetAppIdPermission for AccessPermission, then LaunchPermission, each with
// Administrators allowed; each failure is shown in a box (its system text,
// caption "Sorvalen", warning icon). Always 0: the installer cannot tell.
int setSecurityInfoForBrolt(winsys::Machine& machine, const ShowMessageBox& show);
// The same for another principal: a machine whose Administrators group has
// another name (a localised Windows) is one where the fixed name fails.
int grantControlServiceTo(winsys::Machine& machine, std::string_view principal, const ShowMessageBox& show);

}  // namespace sorvalen
