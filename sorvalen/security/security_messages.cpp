/*
 * Connects the security code to the user-interface host and to the setup library's error texts.
 */
#include "security_messages.h"

#include "common/setup/system_error_text.h"

namespace sorvalen {

ShowMessageBox messageBoxesThrough(winsys::UiHost& host) {
  // The lambda holds `host` by reference, so the host must outlive every copy of the returned
  // function.
  return [&host](const MessageBoxRequest& box) { host.messageBox(box.caption, box.text); };
}

std::string securitySystemErrorText(winsys::Win32Error code, std::string_view prefix) {
  return halvane::setup::systemErrorText(code, prefix);
}

}  // namespace sorvalen
