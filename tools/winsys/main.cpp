// winsys: the tool that creates and manages a machine.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_args.h"
#include "winsys/session.h"

int main(int argc, char** argv) {
  using namespace winsys_tool;
  std::vector<std::string> args(argv + 1, argv + argc);
  // "--machine DIR" may also come before the command (winsys --machine DIR info).
  std::vector<std::string> leading;
  while (!args.empty() && args.front().rfind("--machine", 0) == 0) {
    if (args.front() == "--machine") {
      if (args.size() < 2) return usageError("option --machine needs a value");
      leading = {args[0], args[1]};
      args.erase(args.begin(), args.begin() + 2);
    } else if (args.front().rfind("--machine=", 0) == 0) {
      leading = {args.front()};
      args.erase(args.begin());
    } else {
      break;
    }
  }
  if (args.empty()) return usageError("a command is needed (init, info, start, restart, stop, session, drive, path, pci, rights, version, wmi, account, credential)");
  // The machine's own tool starts a machine that is off and changes its
  // hardware: it opens a machine that is off.
  winsys::setToolMayOpenOffMachine(true);
  const std::string command = args.front();
  args.erase(args.begin());
  args.insert(args.end(), leading.begin(), leading.end());
  if (command == "--help" || command == "-h" || command == "help") {
    printUsage(stdout);
    return kExitOk;
  }
  if (command == "init") return runInit(args);
  if (command == "info") return runInfo(args);
  if (command == "restart") return runRestart(args);
  if (command == "stop") return runStop(args);
  if (command == "drive") return runDrive(args);
  if (command == "path") return runPath(args);
  if (command == "pci") return runPci(args);
  if (command == "wmi") return runWmi(args);
  if (command == "rights") return runRights(args);
  if (command == "session") return runSession(args);
  if (command == "start") return runStart(args);
  if (command == "version") return runVersion(args);
  if (command == "account") return runAccount(args);
  if (command == "credential") return runCredential(args);
  if (command == "appid") return runAppId(args);
  return usageError("unknown command '" + command + "' (init, info, start, restart, stop, session, drive, path, pci, rights, version, wmi, account, credential, appid)");
}
