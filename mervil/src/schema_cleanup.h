// The uninstaller's cleanup as a whole: the provider's classes go (when
// this thread could enter COM itself), the management service restarts on
// the NT family, and the provider is unregistered.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "management_service_restart.h"
#include "provider_classes.h"
#include "winsys/errors.h"

namespace mervil {

inline constexpr std::string_view kUnregisterCommand = "regsvr32 /s /u Ombrix.dll";

// What the cleanup uses of the world, handed in so tests can watch it.
struct CleanupEnvironment {
  WaitFunction wait;  // one of the restart's waits
  // Starts the command line and waits for it to end; the start's status
  // (the program's outcome is not looked at).
  std::function<winsys::Win32Error(std::string_view commandLine)> runAndWait;
};

// The real world: waits that sleep, programs started through the machine.
CleanupEnvironment realEnvironment(winsys::Machine& machine);

struct CleanupReport {
  winsys::com::HRESULT apartment = 0;      // entering COM
  std::optional<ClassRemoval> removal;     // when COM was entered with S_OK
  std::optional<RestartOutcome> restart;   // NT family only
  winsys::Win32Error unregistration = 0;   // the start of the unregistration
};

CleanupReport runSchemaCleanup(winsys::Machine& machine, const CleanupEnvironment& environment);

}  // namespace mervil
