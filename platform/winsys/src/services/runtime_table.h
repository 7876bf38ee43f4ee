// The manager's runtime state of the services: what each own-process
// service last reported, its process and channel, and which requests wait
// for its next report until when. Pure bookkeeping on time points handed
// in, so the deadlines can be tested on a virtual clock; the manager does
// the process and socket work around it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/services.h"

namespace winsys::services {

using Clock = std::chrono::steady_clock;

// What a waiting request waits for.
enum class Waiting { None, StartReport, ControlReport };

struct ServiceRuntime {
  std::string name;          // as the service's key spells it
  ServiceStatus status;      // processId is the host pid while the process lives
  bool everStarted = false;  // since the manager started (WIN32_EXIT_CODE 1077 before)
  pid_t pid = 0;             // 0 when no process runs
  int channel = -1;          // the manager's end of the status channel; -1 when closed
  bool startTimedOut = false;
  Waiting waiting = Waiting::None;
  std::optional<Clock::time_point> deadline;
  std::vector<int> waiters;  // clients (their connection descriptors) waiting for the answer
};

// How one awaited report ended for its waiters.
struct WaitOutcome {
  ServiceRuntime* service = nullptr;
  Waiting waited = Waiting::None;
  Win32Error result = ERROR_SUCCESS;
  std::vector<int> waiters;
};

class RuntimeTable {
 public:
  // The record of a service, made (stopped, never started) when missing.
  ServiceRuntime& get(std::string_view name, std::uint32_t serviceType);
  ServiceRuntime* find(std::string_view name);
  ServiceRuntime* findByPid(pid_t pid);
  ServiceRuntime* findByChannel(int channel);
  // The status a query gives: the record's, or a never-started stop.
  ServiceStatus status(std::string_view name, std::uint32_t serviceType);
  void forget(std::string_view name);

  // The process started: start pending, and the start request waits for
  // the first report until now + timeout.
  void launched(ServiceRuntime& service, pid_t pid, int channel, Clock::time_point now,
                std::chrono::milliseconds timeout);
  // A control went to the process; `waiter` waits for its next report.
  void controlSent(ServiceRuntime& service, int waiter, Clock::time_point now, std::chrono::milliseconds timeout);
  // A report from the service; completes what waits for it.
  std::optional<WaitOutcome> reported(ServiceRuntime& service, std::uint32_t state, std::uint32_t win32ExitCode,
                                      std::uint32_t controlsAccepted);
  // The process ended (whatever killed it): stopped. A process that had not
  // reported its stop ended abnormally (ERROR_PROCESS_ABORTED), one that did
  // not report in time keeps ERROR_SERVICE_REQUEST_TIMEOUT.
  std::optional<WaitOutcome> ended(ServiceRuntime& service);
  // Everything whose deadline has passed at `now`: a start that timed out
  // (the caller kills the process), a control nobody answered.
  std::vector<WaitOutcome> expire(Clock::time_point now);
  std::optional<Clock::time_point> nextDeadline() const;

  std::vector<ServiceRuntime*> withProcess();

 private:
  std::map<std::string, ServiceRuntime> services_;  // by folded name
};

}  // namespace winsys::services
