#include "model/run_applet.h"

#include "resources/string_table.h"
#include "winsys/machine.h"
#include "winsys/services.h"

namespace priority::model {

bool isAdministrator(winsys::Machine& machine) {
  if (!machine.isNtFamily()) return true;
  winsys::Win32Error error = winsys::ERROR_SUCCESS;
  // The handle is closed again as the manager object goes.
  return winsys::ServiceManager::open(machine, winsys::SC_MANAGER_ALL_ACCESS, &error) != nullptr;
}

RunOutcome runApplet(std::string& targetAddress, const std::function<bool()>& administrator,
                     TrafficClassService& service, StatusReporter& reporter, winsys::Registry& registry,
                     AppletShell& shell) {
  if (!administrator()) {
    shell.showMessage(std::string(resources::appletString(resources::kStrNotAdministrator)));
    return RunOutcome::NotAdministrator;
  }

  if (targetAddress.empty()) {
    const AppletShell::LocalOrRemote answer = shell.askLocalOrRemote();
    if (answer.choice == AppletShell::Choice::Closed) return RunOutcome::Closed;
    if (answer.choice == AppletShell::Choice::Remote) targetAddress = answer.address;
  }

  if (targetAddress.empty()) {
    service.init();  // a failure shows as the enumeration's error below
  } else {
    shell.showConnecting();
    const BroltStatus status = service.initEx(targetAddress.c_str());
    shell.hideConnecting();
    if (status == BROLT_E_SERVICE) {
      shell.showMessage(resources::couldNotConnectText(targetAddress));
      return RunOutcome::CouldNotConnect;
    }
  }

  FilterStore store(registry, service, reporter);
  AppletSession session{targetAddress, initAdapters(service, reporter), FilterList{}, service, store};
  if (!session.adapters.empty())
    store.loadFilters(session.filters, session.adapters);
  else
    shell.showMessage(resources::noSupportedAdaptersText());
  store.applyFilterChanges(session.filters);

  RunOutcome outcome = RunOutcome::NoAdapters;
  if (!session.adapters.empty()) {
    shell.runPropertySheet(session);
    outcome = RunOutcome::SheetShown;
  }
  // The connection ends with the run, also when no sheet was shown, so the
  // next start in this process connects afresh instead of over an old one.
  service.deInit();
  return outcome;
}

}  // namespace priority::model
