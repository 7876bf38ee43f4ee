// The commands that end the user's session: ENDWINDOWS (log off, restart,
// shut down, power off) and LOGOUT.
#include <optional>
#include <string_view>

#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "winsys/account_rights.h"
#include "winsys/session.h"

namespace tarvex {
namespace {

struct EndWindowsOption {
  std::string_view word;
  std::uint32_t flags;  // the exit call's flags on the NT family
};
// Every option makes a forced request: the applications are closed
// without being asked.
constexpr EndWindowsOption kEndWindowsOptions[] = {
    {"FORCE", winsys::EWX_LOGOFF | winsys::EWX_FORCE},
    {"LOGOFF", winsys::EWX_LOGOFF | winsys::EWX_FORCE},
    {"REBOOT", winsys::EWX_REBOOT | winsys::EWX_FORCE},
    {"SHUTDOWN", winsys::EWX_SHUTDOWN | winsys::EWX_FORCE},
    {"POWEROFF", winsys::EWX_SHUTDOWN | winsys::EWX_POWEROFF | winsys::EWX_FORCE},
};

std::optional<std::uint32_t> endWindowsFlags(std::string_view option) {
  for (const EndWindowsOption& entry : kEndWindowsOptions)
    if (entry.word == option) return entry.flags;
  return std::nullopt;
}

// The exit call on the machine: true when the request was accepted (the
// session's programs have ended and the session is over).
bool RequestExit(TF_Tarvex& form, const winsys::ExitRequest& request, const winsys::AccessToken* token) {
  winsys::EndSessionOptions options;
  options.loop = &form.loop();
  // A forced request asks no window; an asked one sends the close request
  // to the windows of the session's programs.
  if (!request.forced) options.desktop = &form.Desktop();
  const winsys::EndSessionReport report = winsys::exitWindows(form.machine(), request, token, options);
  return report.status == winsys::ERROR_SUCCESS;
}

// ENDWINDOWS,option: the NT family enables the shutdown privilege and makes
// the option's forced request; the 95 family logs the user off, asking the
// programs, whatever the option. A refused request is fatal; an accepted
// one ends the session and with it the run.
void Cmd_ENDWINDOWS(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const std::string option = form.caseFold().upper(form.CommandParams[0]);
  winsys::Machine& machine = form.machine();
  winsys::ExitRequest request{winsys::ExitKind::LogOff, false};
  bool accepted = false;
  if (machine.osVersion().platformId != winsys::VER_PLATFORM_WIN32_NT) {
    accepted = RequestExit(form, request, nullptr);
  } else {
    std::unique_ptr<winsys::AccessToken> token;
    if (winsys::AccessToken::openProcessToken(machine, &token) != winsys::ERROR_SUCCESS) {
      form.ErrorText = "OpenProcessToken() Failed";
      form.FatalError();
      return;
    }
    std::uint32_t shutdown = 0;
    if (winsys::lookupPrivilegeValue(machine, winsys::kShutdownPrivilege, &shutdown) != winsys::ERROR_SUCCESS) {
      form.ErrorText = "LookupPrivilegeValue() Failed";
      form.FatalError();
      return;
    }
    if (token->adjustPrivilege(shutdown, true) != winsys::ERROR_SUCCESS) {
      form.ErrorText = "AdjustTokenPrivileges() Failed";
      form.FatalError();
      return;
    }
    const auto flags = endWindowsFlags(option);
    if (!flags) {
      // A word outside the table makes no request; it is reported rather
      // than left to whatever the previous command left in ErrorFlag.
      form.ErrorText = "ENDWINDOWS: unknown option '" + form.CommandParams[0] +
                       "' (FORCE, LOGOFF, REBOOT, SHUTDOWN or POWEROFF)";
      form.FatalError();
      return;
    }
    request = winsys::exitRequestFromFlags(*flags);
    accepted = RequestExit(form, request, token.get());
  }
  form.ErrorFlag = !accepted;
  if (form.ErrorFlag) {
    form.ErrorText = "unable to end Windows";
    form.FatalError();
    return;
  }
  form.SessionEnded(request.kind);
}

// LOGOUT: logs the user off, asking the programs to close; fatal when one
// refuses.
void Cmd_LOGOUT(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 0)) return;
  const winsys::ExitRequest request{winsys::ExitKind::LogOff, false};
  form.ErrorFlag = !RequestExit(form, request, nullptr);
  if (form.ErrorFlag) {
    form.ErrorText = "Unable to logout";
    form.FatalError();
    return;
  }
  form.SessionEnded(request.kind);
}

constexpr CommandBinding kSessionCommands[] = {
    {"ENDWINDOWS", &Cmd_ENDWINDOWS},
    {"LOGOUT", &Cmd_LOGOUT},
};

}  // namespace

CommandFamily sessionCommandFamily() { return kSessionCommands; }

}  // namespace tarvex
