// The user's log-on, and the start of a machine that is off.
#include "machine/restart_steps.h"
#include "session/network_restore.h"
#include "session/session_record.h"

namespace winsys {

LogOnReport logOn(Machine& machine, UiHost* ui) {
  LogOnReport report;
  const std::string user = machine.userSid();
  report.session = session::updateRecord(machine, [&user](session::SessionRecord& record) {
    record.state = SessionState::LoggedOn;
    record.userSid = user;
  });
  // The user's network drives come back before the RunOnce entries run, so
  // that a program of the setup finds the drive it was started from.
  session::restoreRememberedConnections(machine, ui);
  machine::runRunOnceEntries(machine, report);
  return report;
}

LogOnReport startMachine(Machine& machine) {
  LogOnReport report;
  if (!machineIsOff(machine)) return report;
  // On first (logged off), so that the services' programs, which open the
  // machine as tools do, find it on.
  const Win32Error on = session::updateRecord(
      machine, [](session::SessionRecord& record) { record.state = SessionState::LoggedOff; });
  if (on != ERROR_SUCCESS) {
    report.session = on;
    return report;
  }
  // Then it starts as a restart does: the machine's start, the log-on.
  return restartMachine(machine);
}

}  // namespace winsys
