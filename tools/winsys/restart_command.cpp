// winsys restart: the session ends (its programs are asked to close, or
// ended with --force) and the machine restarts: services, volatile keys,
// then the user's log-on with its RunOnce entries.
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"
#include "winsys/services.h"
#include "winsys/session.h"

namespace winsys_tool {

// Shared by restart, start and log-on. Entries that ran go to standard output and those that did
// not to standard error; the callers take the exit code from the report, not from here.
void printRunOnceEntries(const winsys::Machine& machine, const winsys::RestartReport& report) {
  if (report.session != winsys::ERROR_SUCCESS)
    std::fprintf(stderr, "winsys: the session's record could not be written: %s\n",
                 winsys::win32ErrorText(report.session));
  for (const auto& entry : report.entries) {
    // Text that cannot be converted from the machine's code page is shown with its raw bytes
    // instead of being dropped.
    auto commandLine = machine.toUtf8(entry.commandLine).value_or(entry.commandLine);
    auto name = machine.toUtf8(entry.valueName).value_or(entry.valueName);
    // Only the status decides between the two lines: a program that ran and ended with exit code 3
    // is still printed as run.
    if (entry.result.status == winsys::ERROR_SUCCESS)
      std::printf("ran %s\\%s: %s (exit code %d)\n", entry.key.c_str(), name.c_str(), commandLine.c_str(),
                  entry.result.exitCode);
    else
      std::fprintf(stderr, "winsys: restart: %s\\%s: %s: %s\n", entry.key.c_str(), name.c_str(),
                   commandLine.c_str(), winsys::win32ErrorText(entry.result.status));
  }
}

// endSession calls this once completeExit has done the restart. A part that failed is printed and
// the report goes on, so one run shows all the failures.
int printRestartReport(const winsys::Machine& machine, const winsys::RestartReport& report) {
  if (report.volatileKeys != winsys::ERROR_SUCCESS)
    std::fprintf(stderr, "winsys: restart: the volatile keys could not be dropped: %s\n",
                 winsys::win32ErrorText(report.volatileKeys));
  if (report.services != winsys::ERROR_SUCCESS)
    std::fprintf(stderr, "winsys: restart: the services could not be stopped or started: %s\n",
                 winsys::serviceErrorText(report.services));
  printRunOnceEntries(machine, report);
  std::printf("Restarted: volatile keys dropped, %zu RunOnce entr%s processed.\n", report.entries.size(),
              report.entries.size() == 1 ? "y" : "ies");
  return report.allSucceeded() ? kExitOk : kExitFailed;
}

int runRestart(const std::vector<std::string>& rawArgs) {
  std::string error;
  std::vector<std::string> rest;
  bool forced = false;
  // parseArgs gives every option a value, so --force is taken out first; left in as a known
  // option, "--force --machine DIR" would read "--machine" as its value. The position of --force
  // therefore does not matter.
  for (const std::string& arg : rawArgs) {
    if (arg == "--force")
      forced = true;
    else
      rest.push_back(arg);
  }
  auto args = parseArgs(rest, {"--machine"}, &error);
  if (!args) return usageError("restart: " + error);
  if (!args->words.empty()) return usageError("restart: unexpected argument '" + args->words.front() + "'");
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  // The ending itself, with its checks and the report, is shared with "winsys session restart".
  return endSession(*machine, winsys::ExitKind::Restart, forced);
}

}  // namespace winsys_tool
