/*
 * Resolves a command line, starts it and waits; the runner binds everything but the line itself.
 */
#include "common/setup/run_command.h"

#include <string>

#include "winsys/processes.h"

namespace halvane::setup {

bool runCommand(const winsys::Machine& machine, std::string_view commandLine, MessageBoxes& boxes,
                std::string_view programDir) {
  auto cantRun = [&] {
    boxes.show({std::string(kCantRunProgram), std::string(commandLine), BoxIcon::Stop});
    return false;
  };
  auto resolved = winsys::resolveCommandLine(machine, commandLine, programDir);
  if (!resolved) return cantRun();
  const winsys::ProcessStart started = winsys::startProcess(machine, *resolved);
  // Only a failed lookup or start shows the box; a wait that yields no value returns false without
  // one.
  if (started.status != winsys::ERROR_SUCCESS) return cantRun();
  // No time limit: the program runs as long as it needs.
  return winsys::waitForProcess(started.pid).has_value();
}

CommandRunner machineCommandRunner(const winsys::Machine& machine, MessageBoxes& boxes) {
  const std::string programDir = winsys::toolsDirectory().string();
  // `machine` and `boxes` are held by reference and must outlive the runner; the folder is copied,
  // as the local string ends here.
  return [&machine, &boxes, programDir](std::string_view commandLine) {
    return runCommand(machine, commandLine, boxes, programDir);
  };
}

}  // namespace halvane::setup
