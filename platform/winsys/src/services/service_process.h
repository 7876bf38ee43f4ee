// Starting an own-process service's program: a child of the manager in a
// process group of its own, ended with the manager (PR_SET_PDEATHSIG), with
// its end of the status channel as descriptor 3 (WINSYS_SERVICE_CHANNEL=3).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys::services {

struct LaunchedProcess {
  pid_t pid = 0;
  int channel = -1;  // the manager's end (close-on-exec, non-blocking)
};

struct LaunchRequest {
  std::string serviceName;
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path machineDir;
  std::filesystem::path workingDirectory;
};

// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED or ERROR_BAD_EXE_FORMAT when the
// program cannot run (the child's exec failed); the child is reaped then.
Win32Error launchServiceProcess(const LaunchRequest& request, LaunchedProcess* launched);

// Sends `signal` to the service's process group (it and what it started).
void signalServiceProcess(pid_t pid, int signal);

}  // namespace winsys::services
