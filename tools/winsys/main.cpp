// winsys: the tool that creates and manages a machine.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_args.h"

int main(int argc, char** argv) {
  using namespace winsys_tool;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("a command is needed (init, info, restart, drive, path)");
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    printUsage(stdout);
    return kExitOk;
  }
  if (command == "init") return runInit(args);
  if (command == "info") return runInfo(args);
  if (command == "restart") return runRestart(args);
  if (command == "drive") return runDrive(args);
  if (command == "path") return runPath(args);
  return usageError("unknown command '" + command + "' (init, info, restart, drive, path)");
}
