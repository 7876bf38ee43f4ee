/*
 * Takes the service through stop and start in one pass, leaving at the first step that fails with
 * that step recorded in the outcome. One status variable serves the checks before the stop and the
 * polling after it, so each decision rests on the latest reading. The waiting itself is the
 * caller's function.
 */
#include "management_service_restart.h"

#include "winsys/services.h"
#include "winsys/wbem.h"

namespace mervil {

RestartOutcome restartManagementService(winsys::Machine& machine, const WaitFunction& wait) {
  using namespace winsys;
  RestartOutcome outcome;
  Win32Error rc = ERROR_SUCCESS;
  auto manager = ServiceManager::open(machine, SC_MANAGER_ALL_ACCESS, &rc);
  // The outcome starts out as NoManager, so nothing needs setting here.
  if (!manager) return outcome;
  auto service = manager->openService(wmi::kManagementServiceName, SERVICE_ALL_ACCESS, &rc);
  if (!service) {
    outcome.end = RestartEnd::NoService;
    return outcome;
  }
  ServiceStatus status;
  if (service->queryStatus(&status) != ERROR_SUCCESS) {
    outcome.end = RestartEnd::StatusUnread;
    return outcome;
  }
  if (status.currentState == SERVICE_STOPPED) {
    outcome.end = RestartEnd::AlreadyStopped;
    return outcome;
  }
  if (service->control(SERVICE_CONTROL_STOP, &status) != ERROR_SUCCESS) {
    outcome.end = RestartEnd::StopRefused;
    return outcome;
  }
  // Read afresh, so a service that stops at once is started with no waits used.
  if (service->queryStatus(&status) != ERROR_SUCCESS) {
    outcome.end = RestartEnd::StatusUnread;
    return outcome;
  }
  // Seen stopped with waits left: start it. The status read after the
  // last wait decides nothing more.
  for (;;) {
    // Stopped after wait 19 still starts it; after wait 20 this test fails and the next one ends
    // the run.
    if (status.currentState == SERVICE_STOPPED && outcome.waits < kRestartWaitBudget) {
      // A refused start also ends as Started; only `startResult` tells them apart.
      outcome.startResult = service->start();
      outcome.end = RestartEnd::Started;
      return outcome;
    }
    if (outcome.waits >= kRestartWaitBudget) {
      outcome.end = RestartEnd::NotStoppedInTime;
      return outcome;
    }
    wait(kRestartWait);
    ++outcome.waits;
    if (service->queryStatus(&status) != ERROR_SUCCESS) {
      outcome.end = RestartEnd::StatusUnread;
      return outcome;
    }
  }
}

}  // namespace mervil
