/*
 * Grants one principal the control service's two COM permissions by running SetAppIdPermission
 * once for each value name; the fixed-name entry point only supplies the principal to the general
 * one.
 */
#include "brolt_security.h"

#include "app_id_permission.h"

namespace sorvalen {

int setSecurityInfoForBrolt(winsys::Machine& machine, const ShowMessageBox& show) {
  return grantControlServiceTo(machine, kGrantedPrincipal, show);
}

int grantControlServiceTo(winsys::Machine& machine, std::string_view principal, const ShowMessageBox& show) {
  for (std::string_view valueName : {kAccessPermission, kLaunchPermission}) {
    const winsys::Win32Error rc =
        SetAppIdPermission(machine, kControlServiceAppId, valueName, principal, true);
    // A failure does not leave the loop: LaunchPermission is still attempted after
    // AccessPermission fails, and two failures give two boxes.
    if (rc != winsys::ERROR_SUCCESS)
      show({securitySystemErrorText(rc), std::string(kModuleCaption), BoxIcon::Exclamation});
  }
  return 0;
}

}  // namespace sorvalen
