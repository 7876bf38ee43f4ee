#include "driver_setup.h"

#include "split_command_line.h"

namespace driversetup {

std::string missingPathText(std::string_view path) { return "Le chemin " + std::string(path) + " n'existe pas! "; }

int runDriverSetup(std::string_view commandLine, DriverSetupHost& host) {
  // The program's path and at most three arguments: the INF file, the
  // hardware id and the silent switch (compared exactly, case and all).
  const auto tokens = splitCommandLine(commandLine, 4);
  bool silent = false;
  switch (tokens.size()) {
    case 0:  // no program path either: as without arguments
    case 1:
      host.messageBox(kParametersHelpText, kParametersCaption, BoxIcon::Information);
      return kExitNoArgument;
    case 2:
      if (tokens[1] == kSilentSwitch) return kExitOnlySilentSwitch;
      host.messageBox(kMissingArgumentText, kParametersCaption, BoxIcon::Information);
      return kExitMissingArgument;
    case 3:
      if (tokens[1] == kSilentSwitch || tokens[2] == kSilentSwitch) return kExitSwitchInPlaceOfArgument;
      break;
    default:
      if (tokens[3] != kSilentSwitch) return kExitUpdateFailed;
      silent = true;
      break;
  }
  const std::string& infPath = tokens[1];
  const std::string& hardwareId = tokens[2];
  if (!host.fileReadable(infPath)) {
    host.messageBox(missingPathText(infPath), std::nullopt, BoxIcon::Stop);
    return kExitFileUnreadable;
  }
  host.startProgress();
  const bool updated = host.updateDriver(hardwareId, infPath, silent);
  host.finishProgress();
  return updated ? kExitUpdated : kExitUpdateFailed;
}

}  // namespace driversetup
