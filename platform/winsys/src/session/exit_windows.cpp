// The end of a session: ExitWindowsEx's log-off, restart, shut down and
// power off, in two steps: the session's programs end while the requester
// waits; the machine's part follows once the requester has finished.
#include <unistd.h>

#include <cstdlib>

#include "machine/restart_steps.h"
#include "session/program_end.h"
#include "session/session_record.h"
#include "winsys/account_rights.h"
#include "winsys/network_drives.h"
#include "winsys/processes.h"
#include "winsys/registry.h"
#include "winsys/services.h"

namespace winsys {
namespace {

// A bound of the user's desktop settings, in milliseconds (REG_SZ, as the
// system keeps them); `fallback` when it is missing or no number.
std::chrono::milliseconds desktopTimeout(Machine& machine, std::string_view name, long fallback) {
  Registry& registry = machine.registry();
  HKEY raw = 0;
  if (registry.openKey(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_READ, &raw) != ERROR_SUCCESS)
    return std::chrono::milliseconds(fallback);
  RegKey key(registry, raw);
  RegValue value;
  if (registry.queryValue(key.get(), name, &value) != ERROR_SUCCESS) return std::chrono::milliseconds(fallback);
  std::uint32_t number = 0;
  if (regValueAsDword(value, &number)) return std::chrono::milliseconds(number);
  const std::string text = regValueAsString(value);
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < 0) return std::chrono::milliseconds(fallback);
  return std::chrono::milliseconds(parsed);
}

bool needsShutdownPrivilege(const Machine& machine, ExitKind kind) {
  return machine.isNtFamily() && kind != ExitKind::LogOff;
}

}  // namespace

EndSessionReport exitWindows(Machine& machine, const ExitRequest& request, const AccessToken* token,
                             const EndSessionOptions& options) {
  EndSessionReport report;
  if (needsShutdownPrivilege(machine, request.kind) && (!token || !token->isEnabled(kShutdownPrivilege))) {
    report.status = ERROR_PRIVILEGE_NOT_HELD;
    return report;
  }
  const SessionInfo session = readSession(machine);
  if (session.state != SessionState::LoggedOn) {
    report.status = ERROR_NOT_LOGGED_ON;
    return report;
  }
  const pid_t requester = options.requester != 0 ? options.requester : ::getpid();
  std::vector<SessionProgram> programs;
  for (const SessionProgram& program : session.programs)
    if (program.pid != requester) programs.push_back(program);

  const std::chrono::milliseconds bound =
      options.bound ? *options.bound
                    : request.forced ? desktopTimeout(machine, "HungAppTimeout", 5000)
                                     : desktopTimeout(machine, "WaitToKillAppTimeout", 20000);
  std::unique_ptr<Desktop> ownDesktop;
  Desktop* desktop = options.desktop;
  if (!desktop && !request.forced && !programs.empty()) {
    ownDesktop = Desktop::open(machine.codePage());
    desktop = ownDesktop.get();
  }
  std::unique_ptr<EventLoop> ownLoop;
  EventLoop* loop = options.loop;
  if (!loop) {
    ownLoop = makeRealTimeLoop();
    loop = ownLoop.get();
  }
  session::EndOutcome outcome = session::endPrograms(programs, request.forced, *loop, desktop, bound);
  sessionProcesses();  // reaps this process's children among them
  report.ended = std::move(outcome.ended);
  report.refused = std::move(outcome.refused);
  if (!report.refused.empty()) {
    // A program that would not close keeps the session, as it keeps it on
    // the system.
    report.status = ERROR_CANCELLED;
    return report;
  }
  // The session's network drives end with it: their credentials are
  // revoked, so no program of the user reaches the shares any more.
  endSessionNetworkConnections(machine);
  const std::string user = machine.userSid();
  const Win32Error written = session::updateRecord(machine, [&user](session::SessionRecord& record) {
    record.state = SessionState::LoggedOff;
    record.userSid = user;
  });
  if (written != ERROR_SUCCESS) report.status = written;
  return report;
}

LogOnReport completeExit(Machine& machine, ExitKind kind, UiHost* ui) {
  LogOnReport report;
  switch (kind) {
    case ExitKind::LogOff: break;
    case ExitKind::Restart: {
      machine::bootMachine(machine, report);
      const LogOnReport logOnReport = logOn(machine, ui);
      report.entries = logOnReport.entries;
      report.session = logOnReport.session;
      break;
    }
    case ExitKind::ShutDown:
    case ExitKind::PowerOff: {
      report.services = stopMachine(machine);
      const std::string user = machine.userSid();
      report.session = session::updateRecord(machine, [&user](session::SessionRecord& record) {
        record.state = SessionState::Off;
        record.userSid = user;
      });
      break;
    }
  }
  return report;
}

}  // namespace winsys
