/*
 * Opens the WinMgmt service through the service manager, starts it if it is stopped, and only then
 * hands out a repository; a failure on the way comes back as an HRESULT.
 */
#include "wmi/management_service.h"

#include "winsys/machine.h"
#include "winsys/services.h"
#include "winsys/wbem.h"

namespace winsys::wmi {

com::HRESULT ensureManagementServiceRunning(Machine& machine) {
  if (!machine.isNtFamily()) return com::S_OK;
  Win32Error rc = ERROR_SUCCESS;
  auto manager = ServiceManager::open(machine, SC_MANAGER_CONNECT, &rc);
  if (!manager) return com::hresultFromWin32(rc);
  bool mayStart = true;
  // The start right is asked for first. An account that is denied it gets a second try with the
  // query right alone, so it can still use a service that already runs.
  auto service = manager->openService(kManagementServiceName, SERVICE_QUERY_STATUS | SERVICE_START, &rc);
  if (!service && rc == ERROR_ACCESS_DENIED) {
    mayStart = false;
    service = manager->openService(kManagementServiceName, SERVICE_QUERY_STATUS, &rc);
  }
  if (!service) return com::hresultFromWin32(rc);
  ServiceStatus status;
  rc = service->queryStatus(&status);
  if (rc != ERROR_SUCCESS) return com::hresultFromWin32(rc);
  if (status.currentState != SERVICE_STOPPED) return com::S_OK;
  if (!mayStart) return com::E_ACCESSDENIED;
  rc = service->start();
  // Another client may have started it between the query and the start.
  if (rc == ERROR_SUCCESS || rc == ERROR_SERVICE_ALREADY_RUNNING) return com::S_OK;
  return com::hresultFromWin32(rc);
}

std::unique_ptr<Repository> connectRepository(Machine& machine, HRESULT* status, std::string* error) {
  const HRESULT started = ensureManagementServiceRunning(machine);
  if (com::failed(started)) {
    if (status) *status = started;
    // The low 16 bits of such an HRESULT hold the Win32 code: 0x80070005 & 0xFFFF is 5, access
    // denied.
    if (error) *error = "the management service WinMgmt cannot be started (" + std::string(serviceErrorText(static_cast<Win32Error>(started & 0xFFFF))) + ")";
    return nullptr;
  }
  return Repository::open(machine, status, error);
}

}  // namespace winsys::wmi
