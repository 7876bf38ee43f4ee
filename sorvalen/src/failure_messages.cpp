/*
 * Builds the setup's message boxes without showing them; the caller hands each request to its own
 * boxes. The wording comes from the string table, either used directly or passed as the prefix for
 * the system's message. All requests go through one helper, which gives them the same caption.
 */
#include "failure_messages.h"

#include <string>

#include "common/setup/system_error_text.h"
#include "string_table.h"

namespace sorvalen {

using halvane::setup::BoxIcon;
using halvane::setup::MessageBoxRequest;

namespace {
// `text` is taken by value so that a freshly built string can be moved into the request.
MessageBoxRequest box(std::string text, BoxIcon icon = BoxIcon::None) {
  return {std::move(text), std::string(sorvalenString(kStrCaption)), icon};
}
}  // namespace

MessageBoxRequest managerOpenFailed(winsys::Win32Error code) {
  return box(halvane::setup::systemErrorText(code, sorvalenString(kStrErrorOpeningManager)));
}

// No system call has failed in this case, so there is no error code to translate and the sentence
// is joined from fixed texts.
MessageBoxRequest serviceAlreadyRunning() {
  return box(std::string(sorvalenString(kStrErrorOpeningService)) + " :" +
             std::string(sorvalenString(kStrServiceName)) + " " + std::string(kAlreadyRunningText));
}

MessageBoxRequest serviceOpenFailed(winsys::Win32Error code) {
  return box(halvane::setup::systemErrorText(code, sorvalenString(kStrErrorOpeningService)));
}

MessageBoxRequest serviceConfigFailed(winsys::Win32Error code) {
  return box(halvane::setup::systemErrorText(code, sorvalenString(kStrErrorConfiguringService)));
}

MessageBoxRequest rebootBeforeReinstall() {
  return box(std::string(sorvalenString(kStrRebootBeforeReinstall)), BoxIcon::Information);
}

}  // namespace sorvalen
