// The component's program and sound operations: the shell's open, running a
// command line to its end, and playing a sound.
#include "commands/kel_api.h"
#include "winsys/processes.h"
#include "winsys/shell_execute.h"
#include "winsys/sound.h"

namespace tarvex {

int TKel_API::ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory) {
  return winsys::shellOpen(machine_, file, parameters, directory).code;
}

int TKel_API::RunAndWait(std::string_view commandLine, bool* programFound) {
  // The program's own folder is searched first, as for any process the
  // program creates.
  std::string programDir;
  if (auto onDrive = machine_.windowsPath(env_.programFile.parent_path())) programDir = *onDrive;
  const auto command = winsys::resolveCommandLine(machine_, commandLine, programDir);
  if (programFound) *programFound = command.has_value();
  if (!command) return -1;
  const winsys::ProcessStart start = winsys::startProcess(machine_, *command);
  if (start.status != winsys::ERROR_SUCCESS) return -1;
  const auto exitCode = winsys::waitForProcess(start.pid);
  return exitCode ? *exitCode : -1;
}

void TKel_API::PlaySoundFile(std::string_view name) {
  const auto file = winsys::resolveSoundName(machine_, name);
  if (!file) return;
  if (auto sound = winsys::readWaveFile(*file)) winsys::playSoundAsync(std::move(*sound));
}

}  // namespace tarvex
