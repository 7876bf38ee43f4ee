// driversetup INF-PATH HARDWARE-ID [/s]: updates the driver of the machine's
// plug-and-play devices with that id from the INF file. Its command line is
// the tool's own, so the machine comes from WINSYS_MACHINE (or the default
// machine). With a display it shows its boxes and its progress window;
// without one (or with DRIVERSETUP_HEADLESS=1) the boxes go through the
// terminal, the answers file DRIVERSETUP_ANSWERS names, or their defaults.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver_setup.h"
#include "driversetup_ui.h"
#include "machine_host.h"
#include "winsys/machine.h"
#include "winsys/privileges.h"
#include "winsys/ui_host.h"

namespace {

using namespace driversetup;

bool wantsWindows() {
  const char* display = std::getenv("DISPLAY");
  const char* headless = std::getenv("DRIVERSETUP_HEADLESS");
  return display && *display && !(headless && std::string(headless) == "1");
}

std::unique_ptr<DriverSetupUi> loadWindows() {
  if (auto refused = winsys::windowsRefusedForPrivileges()) {
    std::fprintf(stderr, "driversetup: no windows (%s)\n", refused->c_str());
    return nullptr;
  }
  const std::filesystem::path module = winsys::toolsDirectory() / kUiModule;
  // Qt does not survive being unloaded: the module stays.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  std::string error;
  if (handle) {
    if (auto entry = reinterpret_cast<UiEntry>(::dlsym(handle, kUiEntry))) {
      if (DriverSetupUi* ui = entry(&error)) return std::unique_ptr<DriverSetupUi>(ui);
    } else {
      error = module.string() + ": no entry point " + kUiEntry;
    }
  } else {
    error = ::dlerror();
  }
  std::fprintf(stderr, "driversetup: no windows (%s)\n", error.c_str());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line as Windows would hand it over: the program's path and
  // the arguments joined with single blanks.
  std::string commandLine = argc > 0 ? argv[0] : "driversetup";
  for (int i = 1; i < argc; ++i) commandLine += " " + std::string(argv[i]);

  std::optional<winsys::AnswerQueue> answers;
  if (const char* file = std::getenv("DRIVERSETUP_ANSWERS"); file && *file) {
    std::string error;
    answers = winsys::AnswerQueue::load(file, &error);
    if (!answers) {
      std::fprintf(stderr, "driversetup: %s\n", error.c_str());
      return kExitUpdateFailed;
    }
  }
  std::unique_ptr<DriverSetupUi> windows = wantsWindows() ? loadWindows() : nullptr;
  std::string machineError;
  auto machine = winsys::Machine::openExistingForTool(std::nullopt, &machineError);
  MachineHost host(std::move(machine), machineError, std::move(windows),
                   winsys::makeHeadlessUiHost(std::move(answers), stdin, stdout));
  return runDriverSetup(commandLine, host);
}
