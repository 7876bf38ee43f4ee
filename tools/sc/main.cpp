// sc: the service control tool of a machine.
#include <cstdio>
#include <string>
#include <vector>

#include "sc_commands.h"
#include "sc_options.h"
#include "winsys/machine.h"

int main(int argc, char** argv) {
  using namespace sc_tool;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Looked for in every position before parsing, so "sc create x --help" prints the usage instead
  // of complaining about a missing binPath=.
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      printUsage(stdout);
      return kExitOk;
    }
  std::string error;
  auto command = parseScCommand(args, &error);
  if (!command) {
    std::fprintf(stderr, "sc: %s\nRun 'sc --help' for usage.\n", error.c_str());
    return kExitUsage;
  }
  if (command->command.empty()) {
    std::fputs("sc: a command is needed\n", stderr);
    printUsage(stderr);
    return kExitUsage;
  }
  // Opened only once a command is present, so the errors above need no machine. An unknown command
  // name is reported later, by runScCommand.
  auto machine = winsys::Machine::openForTool(command->machineDir, &error);
  if (!machine) {
    std::fprintf(stderr, "sc: %s\n", error.c_str());
    return kExitFailed;
  }
  return runScCommand(*machine, *command);
}
