// The session as programs see it: its state, its user and its programs.
#include <atomic>

#include "session/session_record.h"

namespace winsys {

std::string_view sessionStateName(SessionState state) {
  switch (state) {
    case SessionState::LoggedOn: return "logged on";
    case SessionState::LoggedOff: return "logged off";
    case SessionState::Off: return "off";
  }
  return "logged on";
}

std::string_view exitKindName(ExitKind kind) {
  switch (kind) {
    case ExitKind::LogOff: return "log off";
    case ExitKind::ShutDown: return "shut down";
    case ExitKind::Restart: return "restart";
    case ExitKind::PowerOff: return "power off";
  }
  return "log off";
}

// The kinds are tested in a fixed order because flags can be combined: EWX_SHUTDOWN | EWX_REBOOT
// (1 | 2 = 3) gives Restart. EWX_LOGOFF is 0 and has no bit to test, so it is what remains.
// EWX_FORCE is read apart from the kind.
ExitRequest exitRequestFromFlags(std::uint32_t flags) {
  ExitRequest request;
  request.forced = (flags & EWX_FORCE) != 0;
  if (flags & EWX_POWEROFF)
    request.kind = ExitKind::PowerOff;
  else if (flags & EWX_REBOOT)
    request.kind = ExitKind::Restart;
  else if (flags & EWX_SHUTDOWN)
    request.kind = ExitKind::ShutDown;
  else
    request.kind = ExitKind::LogOff;
  return request;
}

SessionInfo readSession(const Machine& machine) {
  const session::SessionRecord record = session::readRecord(machine);
  SessionInfo info;
  info.state = record.state;
  info.userSid = record.userSid;
  // userName stays empty when the record names no user or no account has that SID.
  for (const Account& account : machine.accounts())
    if (!record.userSid.empty() && account.sid == record.userSid) info.userName = account.name;
  // Entries whose process has ended or runs as another account are left out of the result; the
  // lists on disk stay as they are. The answer can age, so endPrograms checks each entry again.
  for (const SessionProgram& program : session::readPrograms(machine))
    if (session::belongsToSession(program)) info.programs.push_back(program);
  info.connections = record.connections;
  return info;
}

bool machineIsOff(const Machine& machine) { return session::readRecord(machine).state == SessionState::Off; }

namespace {
// One setting for the whole process, off until set; atomic, so threads may read it while another
// changes it.
std::atomic<bool> gMayOpenOff{false};
}  // namespace

void setToolMayOpenOffMachine(bool allowed) { gMayOpenOff = allowed; }
bool toolMayOpenOffMachine() { return gMayOpenOff; }

// addProgram replaces the entry's uid with the calling process's own, so the one passed in has no
// effect.
void recordSessionProgram(const Machine& machine, const SessionProgram& program) {
  // A record that cannot be written leaves the program out of the session:
  // it runs all the same, as the program asked.
  session::addProgram(machine, program);
}

}  // namespace winsys
