#include "schema_cleanup.h"

#include <thread>

#include "winsys/machine.h"

namespace mervil {

CleanupEnvironment realEnvironment(winsys::Machine& machine) {
  CleanupEnvironment environment;
  environment.wait = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  environment.runAndWait = [&machine](std::string_view commandLine) {
    return winsys::runCommandLine(machine, commandLine).status;
  };
  return environment;
}

CleanupReport runSchemaCleanup(winsys::Machine& machine, const CleanupEnvironment& environment) {
  namespace com = winsys::com;
  CleanupReport report;
  report.apartment = com::initializeApartment(com::ApartmentModel::SingleThreaded);
  // Only a thread that entered COM here deletes: one that was in COM
  // already belongs to a caller whose objects this must not disturb.
  if (report.apartment == com::S_OK) report.removal = removeProviderClasses(machine);
  // Every successful entry is left again, S_FALSE included, so the
  // caller's apartment keeps the count it had.
  if (com::succeeded(report.apartment)) com::uninitializeApartment();

  if (machine.osVersion().platformId == winsys::VER_PLATFORM_WIN32_NT)
    report.restart = restartManagementService(machine, environment.wait);

  report.unregistration = environment.runAndWait(kUnregisterCommand);
  return report;
}

}  // namespace mervil
