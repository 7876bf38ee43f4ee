// winsys stop: the machine stops: its services end and its manager exits.
// The next use of the machine starts it again.
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"
#include "winsys/services.h"

namespace winsys_tool {

int runStop(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("stop: " + error);
  if (!args->words.empty()) return usageError("stop: unexpected argument '" + args->words.front() + "'");
  // Opening the machine to stop it must not start it first.
  winsys::setStartMachineOnToolOpen(false);
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  const winsys::Win32Error rc = winsys::stopMachine(*machine);
  if (rc != winsys::ERROR_SUCCESS) return failure(std::string("stop: ") + winsys::serviceErrorText(rc));
  std::printf("Stopped: every service has ended.\n");
  return kExitOk;
}

}  // namespace winsys_tool
