#include "security_messages.h"

namespace sorvalen {

ShowMessageBox messageBoxesThrough(winsys::UiHost& host) {
  return [&host](const MessageBoxRequest& box) { host.messageBox(box.caption, box.text); };
}

std::string securitySystemErrorText(winsys::Win32Error code, std::string_view prefix) {
  const std::string message = winsys::win32ErrorText(code);
  if (prefix.empty()) return message;
  return std::string(prefix) + ": " + message;
}

}  // namespace sorvalen
