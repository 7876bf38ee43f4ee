/*
 * Carries out the install and the two uninstall steps, each branching on the operating system
 * family: the NT family works through a service, the 95 family through the RunServices key. What
 * install records is taken back in two stages, the RunServices entry in the first uninstall step
 * and the product values in the last. Registry failures do not change a result; only the NT
 * service setup can make install fail.
 */
#include "install.h"

#include <string>

#include "common/setup/os_classes.h"
#include "control_service_setup.h"
#include "failure_messages.h"
#include "model/registry_key.h"
#include "string_table.h"

namespace sorvalen {

using priority::model::kRegistryReadWrite;
using priority::model::RegistryKey;

namespace {

constexpr std::size_t kMaxPath = 260;

std::string text(int id) { return std::string(sorvalenString(id)); }

bool ntFamily(const SetupContext& context) { return halvane::setup::isNtFamily(context.machine.osVersion()); }

// Registry failures here are not reported: the service setup decides the result.
void recordLaunchCommand(winsys::Registry& registry) {
  RegistryKey product(registry);
  if (!product.create(winsys::HKEY_LOCAL_MACHINE, text(kStrProductKey), kRegistryReadWrite)) return;
  // With the table's texts this stores "rundll32 shell32.dll,Control_RunDLL priority.cpl".
  product.writeString(text(kStrLaunchCmd), text(kStrControlRunDll) + " " + text(kStrAppletFile));
  product.writeDword(text(kStrInstalled), 1);
}

// The 95 family starts the server from RunServices: its full path in the
// system directory.
int registerFor95Family(SetupContext& context) {
  context.run(kRegisterServer);
  std::string systemDir = context.machine.systemDirectory();
  if (systemDir.size() > kMaxPath) systemDir.resize(kMaxPath);
  RegistryKey runServices(context.machine.registry());
  // The value is written only if the key could be opened or created. A system directory of
  // "C:\WINDOWS\SYSTEM" gives "C:\WINDOWS\SYSTEM\BroltCtl.exe".
  if (runServices.create(winsys::HKEY_LOCAL_MACHINE, text(kStrRunServicesKey), kRegistryReadWrite))
    runServices.writeString(text(kStrServiceProgramName), systemDir + "\\" + text(kStrServiceProgramFile));
  return kDone;
}

}  // namespace

int install(SetupContext& context) {
  // The script and the launch command come first on both families and are not rolled back, so they
  // stay in place even when the service setup then returns kFailed.
  context.run(kImportRegistryScript);
  recordLaunchCommand(context.machine.registry());
  if (ntFamily(context)) return setUpControlService(context);
  return registerFor95Family(context);
}

int uninstInitialize(SetupContext& context) {
  if (ntFamily(context)) {
    context.run(kUnregisterServer);
    return kDone;
  }
  RegistryKey runServices(context.machine.registry());
  // Opened rather than created, so that an uninstall does not leave behind a RunServices key that
  // was not there before.
  if (runServices.open(winsys::HKEY_LOCAL_MACHINE, text(kStrRunServicesKey), kRegistryReadWrite))
    runServices.deleteValue(text(kStrServiceProgramName));
  return kDone;
}

int uninstUnInitialize(SetupContext& context) {
  if (ntFamily(context)) {
    RegistryKey marker(context.machine.registry());
    // A volatile key disappears when the system restarts, so as long as the marker exists, the
    // machine has not been rebooted since the uninstall.
    marker.createVolatile(winsys::HKEY_LOCAL_MACHINE, text(kStrRebootMarkerKey), kRegistryReadWrite);
  } else {
    context.boxes.show(rebootBeforeReinstall());
  }
  RegistryKey product(context.machine.registry());
  // Only these named items are removed. The product key itself stays, and the NT family's marker
  // created above lies beneath it.
  if (product.open(winsys::HKEY_LOCAL_MACHINE, text(kStrProductKey), kRegistryReadWrite)) {
    product.deleteSubtree(text(kStrPreDefinedFilters));
    product.deleteValue(text(kStrLaunchCmd));
    product.deleteValue(text(kStrInstalled));
  }
  return kDone;
}

}  // namespace sorvalen
