/*
 * Keeps the last known state of each started service under its folded name, along with the clients
 * waiting on it. A launch or a sent control opens a wait with a deadline; a report, the process's
 * end or the deadline closes it and hands the waiters back in a WaitOutcome. Nothing here signals
 * a process or answers a client: the caller acts on the outcomes and passes in the current time.
 */
#include "services/runtime_table.h"

#include "services/name_compare.h"

namespace winsys::services {

namespace {

// Closes the wait. The kind of wait is copied before it is reset, and the swap leaves the
// service's list empty, so no waiter is handed out twice.
WaitOutcome takeWaiters(ServiceRuntime& service, Win32Error result) {
  WaitOutcome outcome;
  outcome.service = &service;
  outcome.waited = service.waiting;
  outcome.result = result;
  outcome.waiters.swap(service.waiters);
  service.waiting = Waiting::None;
  service.deadline.reset();
  return outcome;
}

}  // namespace

// The first spelling stays as the name: after "Spooler", a call with "SPOOLER" finds the same
// entry, still named "Spooler". The type is refreshed on every call.
ServiceRuntime& RuntimeTable::get(std::string_view name, std::uint32_t serviceType) {
  auto [it, added] = services_.try_emplace(foldName(name));
  if (added) {
    it->second.name = std::string(name);
    it->second.status.currentState = SERVICE_STOPPED;
  }
  it->second.status.serviceType = serviceType;
  return it->second;
}

ServiceRuntime* RuntimeTable::find(std::string_view name) {
  auto it = services_.find(foldName(name));
  return it == services_.end() ? nullptr : &it->second;
}

ServiceRuntime* RuntimeTable::findByPid(pid_t pid) {
  for (auto& [key, service] : services_)
    if (service.pid == pid) return &service;
  return nullptr;
}

ServiceRuntime* RuntimeTable::findByChannel(int channel) {
  // A negative channel means none, so it must not match a service without one.
  for (auto& [key, service] : services_)
    if (service.channel == channel && channel >= 0) return &service;
  return nullptr;
}

ServiceStatus RuntimeTable::status(std::string_view name, std::uint32_t serviceType) {
  if (ServiceRuntime* service = find(name)) {
    ServiceStatus status = service->status;
    status.serviceType = serviceType;
    return status;
  }
  // No entry means no launch to report on, hence the never-started exit code.
  ServiceStatus status;
  status.serviceType = serviceType;
  status.currentState = SERVICE_STOPPED;
  status.win32ExitCode = ERROR_SERVICE_NEVER_STARTED;
  return status;
}

void RuntimeTable::forget(std::string_view name) { services_.erase(foldName(name)); }

void RuntimeTable::launched(ServiceRuntime& service, pid_t pid, int channel, Clock::time_point now,
                            std::chrono::milliseconds timeout) {
  service.pid = pid;
  service.channel = channel;
  service.everStarted = true;
  service.startTimedOut = false;
  service.status.currentState = SERVICE_START_PENDING;
  service.status.controlsAccepted = 0;
  service.status.win32ExitCode = 0;
  service.status.serviceSpecificExitCode = 0;
  service.status.checkPoint = 0;
  // A timeout of 30000 ms gives a hint of 30000 and a deadline 30 seconds after now.
  service.status.waitHint = static_cast<std::uint32_t>(timeout.count());
  service.status.processId = static_cast<std::uint32_t>(pid);
  service.waiting = Waiting::StartReport;
  service.deadline = now + timeout;
}

void RuntimeTable::controlSent(ServiceRuntime& service, int waiter, Clock::time_point now,
                               std::chrono::milliseconds timeout) {
  service.waiting = Waiting::ControlReport;
  service.waiters.push_back(waiter);
  // A further control moves the deadline for those already waiting too.
  service.deadline = now + timeout;
}

// Whatever state is reported ends the wait, a pending one included. pid stays set after a reported
// stop, so withProcess still lists the service until ended runs.
std::optional<WaitOutcome> RuntimeTable::reported(ServiceRuntime& service, std::uint32_t state,
                                                  std::uint32_t win32ExitCode, std::uint32_t controlsAccepted) {
  service.status.currentState = state;
  service.status.win32ExitCode = win32ExitCode;
  service.status.controlsAccepted = state == SERVICE_RUNNING || state == SERVICE_PAUSED ? controlsAccepted : 0;
  service.status.waitHint = 0;
  // A service that reported its stop has no process any more as its callers
  // see it, even while its process is still on its way out and not reaped.
  if (state == SERVICE_STOPPED) service.status.processId = 0;
  if (service.waiting == Waiting::None) return std::nullopt;
  return takeWaiters(service, ERROR_SUCCESS);
}

std::optional<WaitOutcome> RuntimeTable::ended(ServiceRuntime& service) {
  // Read before the state is overwritten below: a service that reported its stop with exit code 5
  // keeps 5, while one that died running gets ERROR_PROCESS_ABORTED.
  const bool reportedStop = service.status.currentState == SERVICE_STOPPED;
  service.pid = 0;
  service.status.processId = 0;
  service.status.controlsAccepted = 0;
  service.status.waitHint = 0;
  if (service.startTimedOut)
    service.status.win32ExitCode = ERROR_SERVICE_REQUEST_TIMEOUT;
  else if (!reportedStop)
    service.status.win32ExitCode = ERROR_PROCESS_ABORTED;
  service.status.currentState = SERVICE_STOPPED;
  if (service.waiting == Waiting::None) return std::nullopt;
  // A start whose process died before it reported never started; a control
  // whose process ended has done its work.
  return takeWaiters(service, service.waiting == Waiting::StartReport ? ERROR_PROCESS_ABORTED : ERROR_SUCCESS);
}

std::vector<WaitOutcome> RuntimeTable::expire(Clock::time_point now) {
  std::vector<WaitOutcome> outcomes;
  for (auto& [key, service] : services_) {
    // A deadline equal to now has already passed.
    if (!service.deadline || *service.deadline > now) continue;
    // Must precede takeWaiters, which resets waiting. The process is still recorded, and ended
    // later uses the flag to set the timeout exit code.
    if (service.waiting == Waiting::StartReport) service.startTimedOut = true;
    outcomes.push_back(takeWaiters(service, ERROR_SERVICE_REQUEST_TIMEOUT));
  }
  return outcomes;
}

// Empty when no service has a deadline pending.
std::optional<Clock::time_point> RuntimeTable::nextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [key, service] : services_)
    if (service.deadline && (!next || *service.deadline < *next)) next = service.deadline;
  return next;
}

std::vector<ServiceRuntime*> RuntimeTable::withProcess() {
  std::vector<ServiceRuntime*> list;
  for (auto& [key, service] : services_)
    if (service.pid > 0) list.push_back(&service);
  return list;
}

}  // namespace winsys::services
