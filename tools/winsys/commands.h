// The subcommands of the winsys tool; each takes the arguments after its
// name and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "winsys/machine.h"
#include "winsys/session.h"

namespace winsys_tool {

int runInit(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);
int runRestart(const std::vector<std::string>& args);
int runStop(const std::vector<std::string>& args);
int runDrive(const std::vector<std::string>& args);
int runPath(const std::vector<std::string>& args);
int runPci(const std::vector<std::string>& args);
int runWmi(const std::vector<std::string>& args);
int runRights(const std::vector<std::string>& args);
int runSession(const std::vector<std::string>& args);
int runStart(const std::vector<std::string>& args);
int runVersion(const std::vector<std::string>& args);
int runAccount(const std::vector<std::string>& args);
int runCredential(const std::vector<std::string>& args);
int runAppId(const std::vector<std::string>& args);

// The end of the machine's session (restart, session logoff ...), as the
// tool reports it; the exit status.
int endSession(winsys::Machine& machine, winsys::ExitKind kind, bool forced);
// The RunOnce entries a log-on ran, and the whole report of a restart.
void printRunOnceEntries(const winsys::Machine& machine, const winsys::RestartReport& report);
int printRestartReport(const winsys::Machine& machine, const winsys::RestartReport& report);

}  // namespace winsys_tool
