// The machine's logged-on user's session: whether the user is logged on
// and the machine is on, the processes the session's programs started
// (START, RUNW, RunOnce entries; services are not in it), and the ways a
// session ends: log-off (asked or forced), restart, shut down and power
// off; and log-on.
//
// The session's record lives in <machine>/state/session/session (one
// writer at a time under session.lock; each change replaces the file
// whole), so every program on the machine sees the same session. A machine
// without a record is on, with its user logged on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winsys/errors.h"
#include "winsys/machine.h"

namespace winsys {

class AccessToken;
class Desktop;
class EventLoop;
class UiHost;

enum class SessionState {
  LoggedOn,   // the machine is on and its user is logged on
  LoggedOff,  // the machine is on; nobody is logged on until a log-on
  Off,        // shut down or powered off until it is started again
};
std::string_view sessionStateName(SessionState state);  // "logged on", "logged off", "off"

// A process of the session, known by its id and start time (so that a
// reused id does not pass for it) and by the host account that started it:
// each account keeps its own list of the programs it started, and a process
// is taken for an entry only while it runs as that account, so an entry
// never names a process its account could not end itself.
struct SessionProgram {
  static constexpr std::uint32_t kNoAccount = 0xFFFFFFFFu;
  pid_t pid = 0;
  std::uint64_t startTicks = 0;
  std::filesystem::path program;  // the host file it runs
  std::uint32_t uid = kNoAccount;  // the account whose list holds it
};

// A network drive connected in the session: every process of the user finds
// it connected until NET_DISCONNECT or the session's end. The record holds
// no secret; the credential is in the user's keyring (network_drives.h).
struct SessionConnection {
  char letter = 0;          // upper case
  std::string remotePath;   // "\\server\share"
};

struct SessionInfo {
  SessionState state = SessionState::LoggedOn;
  std::string userSid;    // who logged on last; empty for a machine never logged off
  std::string userName;   // that account's name (code page), when the machine knows it
  std::vector<SessionProgram> programs;  // those still running
  std::vector<SessionConnection> connections;  // in letter order
};

// The session as it is now; processes that ended are left out (and reaped
// when they are this process's children).
SessionInfo readSession(const Machine& machine);
// Whether the machine is shut down or powered off.
bool machineIsOff(const Machine& machine);
// Machine::openForTool and openExistingForTool refuse a machine that is
// off, with a message that says how to start it. The machine's own tool
// (winsys), which starts it and changes its hardware, opens it anyway.
void setToolMayOpenOffMachine(bool allowed);
bool toolMayOpenOffMachine();
// Adds a process to the session's record (startProcess does it for every
// program it starts): to the list of the account running this process.
void recordSessionProgram(const Machine& machine, const SessionProgram& program);

// ExitWindowsEx's requests. The flag values are the system's: log off 0,
// shut down 1, restart 2, force 4, power off 8.
enum class ExitKind { LogOff, ShutDown, Restart, PowerOff };
struct ExitRequest {
  ExitKind kind = ExitKind::LogOff;
  bool forced = false;
};
inline constexpr std::uint32_t EWX_LOGOFF = 0;
inline constexpr std::uint32_t EWX_SHUTDOWN = 1;
inline constexpr std::uint32_t EWX_REBOOT = 2;
inline constexpr std::uint32_t EWX_FORCE = 4;
inline constexpr std::uint32_t EWX_POWEROFF = 8;
ExitRequest exitRequestFromFlags(std::uint32_t flags);
std::string_view exitKindName(ExitKind kind);  // "log off", "restart", ...

// How the session's programs are ended.
struct EndSessionOptions {
  // The loop on whose clock the programs' time to close is measured (and
  // whose timers keep firing meanwhile).
  EventLoop* loop = nullptr;
  // The desktop whose windows get the close request; null: the display
  // named by DISPLAY, opened when a program of the session runs.
  Desktop* desktop = nullptr;
  // How long the programs have to close: unset, the user's
  // HKCU\Control Panel\Desktop WaitToKillAppTimeout (asked) or
  // HungAppTimeout (forced), in milliseconds, as the system reads them
  // (defaults 20000 and 5000).
  std::optional<std::chrono::milliseconds> bound;
  // The program that asks is not asked to close: it ends by itself once
  // its request succeeded.
  pid_t requester = 0;  // 0: this process
};

struct EndSessionReport {
  // ERROR_SUCCESS; ERROR_PRIVILEGE_NOT_HELD (shut down, restart or power
  // off without the shutdown privilege enabled in the token, NT family);
  // ERROR_CANCELLED (a program refused to close; the session stays);
  // ERROR_NOT_LOGGED_ON (nobody is logged on, or the machine is off).
  Win32Error status = ERROR_SUCCESS;
  std::vector<SessionProgram> ended;    // closed or ended
  std::vector<SessionProgram> refused;  // still running when the time ran out
};

// ExitWindowsEx: ends the session's programs (asked: their windows get the
// close request, a program without windows gets SIGTERM, and each has the
// bound to end; forced: SIGTERM, then SIGKILL after the bound) and records
// the session as logged off. The requester's own process is spared. What
// the request does to the machine (restart, shut down) follows in
// completeExit, once the requester has finished: the system closes the
// requesting program before the machine goes down. `token` is the
// requester's (NT family; null holds nothing); the 95 family asks for no
// privilege.
EndSessionReport exitWindows(Machine& machine, const ExitRequest& request, const AccessToken* token,
                             const EndSessionOptions& options);

// What a log-on did: the RunOnce entries it ran (and what the machine's
// start did, for a restart).
using LogOnReport = RestartReport;

// The machine's part of an exit that exitWindows accepted: nothing more
// for a log-off; for a restart the services stop, the volatile keys go, the
// services start and the user logs on (logOn); for a shut down or power
// off the services stop and the machine is off. `ui` asks the log-on's
// questions (see logOn).
LogOnReport completeExit(Machine& machine, ExitKind kind, UiHost* ui = nullptr);

// The log-on of the current user: the session is recorded as logged on,
// the user's remembered network connections are restored, then the RunOnce
// entries run (as a restart runs them). Callers start a machine that is
// off with startMachine instead. A share that wants a password is asked for
// it through `ui` (a program with windows passes its windowed host); null:
// on the terminal when there is one, else nobody answers.
LogOnReport logOn(Machine& machine, UiHost* ui = nullptr);

// Starts a machine that is off: the machine's start (services, volatile
// keys, hardware tree) and the user's log-on. Nothing for a machine that
// is on.
LogOnReport startMachine(Machine& machine);

}  // namespace winsys
