/*
 * Has the control service register itself through its own program, then uses the service manager
 * to make it start automatically. The steps depend on their order, and the first one found to fail
 * shows its box and ends the setup with kFailed. The registration command is not checked directly:
 * if it leaves no service behind, that appears as a failure to open it.
 */
#include "control_service_setup.h"

#include <strings.h>

#include <string>

#include "failure_messages.h"
#include "string_table.h"
#include "winsys/services.h"

namespace sorvalen {

namespace {
constexpr std::uint32_t kActiveServices = 1;  // SERVICE_ACTIVE
}  // namespace

bool controlServiceRunning(winsys::ServiceManager& manager) {
  const std::string name(sorvalenString(kStrServiceName));
  const auto active =
      manager.enumerate(winsys::SERVICE_WIN32_OWN_PROCESS | winsys::SERVICE_WIN32_SHARE_PROCESS, kActiveServices);
  // The service name is compared, not the display name; Windows treats service names as
  // case-insensitive, so an exact comparison could miss a match.
  for (const auto& entry : active)
    if (::strcasecmp(entry.serviceName.c_str(), name.c_str()) == 0) return true;
  return false;
}

int setUpControlService(SetupContext& context) {
  using namespace winsys;
  Win32Error rc = ERROR_SUCCESS;
  auto manager = ServiceManager::open(context.machine, SC_MANAGER_ALL_ACCESS, &rc);
  if (!manager) {
    context.boxes.show(managerOpenFailed(rc));
    return kFailed;
  }
  // This has to come before the registration command, so that nothing is registered over a service
  // that is still active.
  if (controlServiceRunning(*manager)) {
    context.boxes.show(serviceAlreadyRunning());
    return kFailed;
  }
  context.run(kRegisterService);

  auto service = manager->openService(sorvalenString(kStrServiceName), SERVICE_CHANGE_CONFIG, &rc);
  if (!service) {
    context.boxes.show(serviceOpenFailed(rc));
    return kFailed;
  }
  // Only the start type gets a new value; SERVICE_NO_CHANGE keeps the service type and the error
  // control as the registration set them.
  rc = service->changeConfig(SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, std::nullopt, std::nullopt);
  if (rc != ERROR_SUCCESS) {
    context.boxes.show(serviceConfigFailed(rc));
    return kFailed;
  }
  return kDone;
}

}  // namespace sorvalen
