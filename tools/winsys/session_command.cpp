// winsys session: the user's session (state and programs), log-on, and the
// ends of a session (log off, restart, shut down, power off); winsys start:
// a machine that is off starts.
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/account_rights.h"
#include "winsys/machine.h"
#include "winsys/session.h"

namespace winsys_tool {
namespace {

// Converts for the terminal, and keeps the raw text when that fails.
std::string hostText(const winsys::Machine& machine, const std::string& text) {
  return machine.toUtf8(text).value_or(text);
}

int showSession(const winsys::Machine& machine) {
  const winsys::SessionInfo session = winsys::readSession(machine);
  // The session's own record names the user; the machine's user stands in when the record has no
  // name.
  std::string user = session.userName.empty() ? hostText(machine, machine.userName()) : hostText(machine, session.userName);
  if (session.state == winsys::SessionState::LoggedOn && session.userSid.empty()) {
    std::printf("Session:   logged on (%s)\n", user.c_str());
  } else {
    std::printf("Session:   %s (%s)\n", std::string(winsys::sessionStateName(session.state)).c_str(),
                user.c_str());
  }
  std::printf("Programs:  %zu\n", session.programs.size());
  for (const auto& program : session.programs)
    std::printf("  %-8d %s\n", static_cast<int>(program.pid), program.program.c_str());
  return kExitOk;
}

// The token of this process with the shutdown privilege enabled, as a
// program enables it before it asks for a restart; nothing on the 95
// family, which has no token.
std::unique_ptr<winsys::AccessToken> tokenWithShutdownPrivilege(winsys::Machine& machine) {
  std::unique_ptr<winsys::AccessToken> token;
  // A null result means there is no token. endSession treats that differently in its two branches.
  if (winsys::AccessToken::openProcessToken(machine, &token) != winsys::ERROR_SUCCESS) return nullptr;
  std::uint32_t value = 0;
  if (winsys::lookupPrivilegeValue(machine, winsys::kShutdownPrivilege, &value) == winsys::ERROR_SUCCESS)
    token->adjustPrivilege(value, true);  // not held: the request below says so
  return token;
}

}  // namespace

// Ends a session for both "winsys restart" and "winsys session". It starts from one of three
// states: off is refused, logged on has its programs ended by exitWindows first, and logged off
// needs only the right to shut down. Every refusal returns before completeExit, so that step runs
// only when nothing stands against it.
int endSession(winsys::Machine& machine, winsys::ExitKind kind, bool forced) {
  const std::string what(winsys::exitKindName(kind));
  const winsys::SessionInfo session = winsys::readSession(machine);
  if (session.state == winsys::SessionState::Off)
    return failure(what + ": the machine is off; start it with: winsys start");
  if (session.state == winsys::SessionState::LoggedOn) {
    // May be null, as on the 95 family; it is passed on as it is and exitWindows answers through
    // its status.
    const auto token = tokenWithShutdownPrivilege(machine);
    winsys::EndSessionOptions options;
    const winsys::EndSessionReport ended = winsys::exitWindows(machine, {kind, forced}, token.get(), options);
    // Printed before the status is looked at, because some programs may have closed even though
    // another one refused.
    for (const auto& program : ended.ended)
      std::printf("ended %d %s\n", static_cast<int>(program.pid), program.program.c_str());
    // At least the session goes on in this case: each program that stayed is named, and the return
    // keeps completeExit from running.
    if (ended.status == winsys::ERROR_CANCELLED) {
      for (const auto& program : ended.refused)
        std::fprintf(stderr, "winsys: %s: program %d (%s) did not close\n", what.c_str(),
                     static_cast<int>(program.pid), program.program.c_str());
      return failure(what + ": refused: " + std::to_string(ended.refused.size()) +
                     " program(s) of the session did not close (--force ends them)");
    }
    if (ended.status == winsys::ERROR_PRIVILEGE_NOT_HELD)
      return failure(what + ": " + hostText(machine, machine.userName()) + " does not hold " +
                     std::string(winsys::kShutdownPrivilege) + " (see winsys rights)");
    if (ended.status != winsys::ERROR_SUCCESS)
      return failure(what + ": " + winsys::win32ErrorText(ended.status));
  } else if (kind == winsys::ExitKind::LogOff) {
    // Logging off needs a user, whereas restart, shut down and power off also work from the
    // logged-off state.
    return failure("log off: nobody is logged on");
  } else if (machine.isNtFamily()) {
    // Logged off: nobody's programs to end, but the request still needs the
    // right to shut the machine down.
    const auto token = tokenWithShutdownPrivilege(machine);
    // No exitWindows call follows here to check the privilege, so it is checked directly, and a
    // missing token counts as not holding it. The 95 family skips this branch and goes straight
    // on.
    if (!token || !token->isEnabled(winsys::kShutdownPrivilege))
      return failure(what + ": " + hostText(machine, machine.userName()) + " does not hold " +
                     std::string(winsys::kShutdownPrivilege) + " (see winsys rights)");
  }
  // Carries out the exit that was allowed above. Restart prints the whole report; for shut down
  // and power off only its services and session results are read.
  const winsys::LogOnReport report = winsys::completeExit(machine, kind);
  switch (kind) {
    case winsys::ExitKind::LogOff: std::printf("Logged off.\n"); return kExitOk;
    case winsys::ExitKind::Restart: return printRestartReport(machine, report);
    case winsys::ExitKind::ShutDown:
    case winsys::ExitKind::PowerOff:
      // When both failed, the services' error is the one shown.
      if (report.services != winsys::ERROR_SUCCESS || report.session != winsys::ERROR_SUCCESS)
        return failure(what + ": " +
                       winsys::win32ErrorText(report.services != winsys::ERROR_SUCCESS ? report.services
                                                                                       : report.session));
      std::printf("%s: the machine is off until winsys start.\n",
                  kind == winsys::ExitKind::PowerOff ? "Powered off" : "Shut down");
      return kExitOk;
  }
  return kExitOk;
}

// Checks the action and the options before it opens the machine, then hands over to showSession,
// to endSession or to the log-on at the end.
int runSession(const std::vector<std::string>& rawArgs) {
  std::string error;
  std::vector<std::string> argsWithoutForce;
  bool forced = false;
  // Taken out before parseArgs, which would expect a value after it.
  for (const std::string& arg : rawArgs) {
    if (arg == "--force")
      forced = true;
    else
      argsWithoutForce.push_back(arg);
  }
  auto args = parseArgs(argsWithoutForce, {"--machine"}, &error);
  if (!args) return usageError("session: " + error);
  const std::string action = args->words.empty() ? "show" : args->words.front();
  if (args->words.size() > 1) return usageError("session: unexpected argument '" + args->words[1] + "'");
  // Stays empty for show and logon. It therefore serves twice below: to refuse --force where
  // nothing ends, and to choose endSession.
  std::optional<winsys::ExitKind> kind;
  if (action == "logoff") kind = winsys::ExitKind::LogOff;
  else if (action == "restart") kind = winsys::ExitKind::Restart;
  else if (action == "shutdown") kind = winsys::ExitKind::ShutDown;
  else if (action == "poweroff") kind = winsys::ExitKind::PowerOff;
  else if (action != "show" && action != "logon")
    return usageError("session: unknown action '" + action + "' (show, logon, logoff, restart, shutdown, poweroff)");
  if (forced && !kind) return usageError("session " + action + ": --force belongs to the ends of a session");
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  if (action == "show") return showSession(*machine);
  if (kind) return endSession(*machine, *kind, forced);
  // logon
  const winsys::SessionInfo session = winsys::readSession(*machine);
  // main lets the tool open a machine that is off, so a successful open does not mean it is on.
  if (session.state == winsys::SessionState::Off)
    return failure("logon: the machine is off; start it with: winsys start");
  // Being logged on already counts as success, and returning here keeps logOn from being called a
  // second time.
  if (session.state == winsys::SessionState::LoggedOn) {
    std::printf("%s is logged on already.\n", hostText(*machine, session.userName.empty() ? machine->userName() : session.userName).c_str());
    return kExitOk;
  }
  // The entries are printed one by one, then counted; a failure among them shows in the exit code,
  // not by stopping the report.
  const winsys::LogOnReport report = winsys::logOn(*machine);
  printRunOnceEntries(*machine, report);
  std::printf("Logged on: %zu RunOnce entr%s processed.\n", report.entries.size(),
              report.entries.size() == 1 ? "y" : "ies");
  return report.allSucceeded() ? kExitOk : kExitFailed;
}

// Starts a machine that is off and reports like a log-on, with the services' result added.
int runStart(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("start: " + error);
  if (!args->words.empty()) return usageError("start: unexpected argument '" + args->words.front() + "'");
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  // Starting a running machine is no error: it says so and returns success without calling
  // startMachine.
  if (!winsys::machineIsOff(*machine)) {
    std::printf("The machine is on.\n");
    return kExitOk;
  }
  const winsys::LogOnReport report = winsys::startMachine(*machine);
  printRunOnceEntries(*machine, report);
  // A failure of the services is printed but does not end the report; the exit code is taken from
  // allSucceeded afterwards.
  if (report.services != winsys::ERROR_SUCCESS)
    std::fprintf(stderr, "winsys: start: the services could not be started: %s\n",
                 winsys::win32ErrorText(report.services));
  std::printf("Started: volatile keys dropped, %zu RunOnce entr%s processed.\n", report.entries.size(),
              report.entries.size() == 1 ? "y" : "ies");
  return report.allSucceeded() ? kExitOk : kExitFailed;
}

}  // namespace winsys_tool
