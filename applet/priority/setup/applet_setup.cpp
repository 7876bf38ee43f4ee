#include "setup/applet_setup.h"

#include <string>

#include "common/setup/os_classes.h"
#include "resources/string_table.h"

namespace priority::setup {

int appletInstall(const winsys::OsVersion& version, const halvane::setup::CommandRunner& run) {
  run(kImportRegistryScript);
  // The platform alone decides here: an NT of any version has a service manager.
  run(halvane::setup::isNtPlatform(version) ? kRegisterService : kImport95ServiceScript);
  run(kRegisterProxy);
  return 0;
}

int appletUninstInitialize(halvane::setup::MessageBoxes& boxes) {
  // The applet's boxes carry the warning icon when none is asked for.
  boxes.show({std::string(kUninstallingText), std::string(resources::appletString(resources::kStrCaption)),
              halvane::setup::BoxIcon::Exclamation});
  return 0;
}

}  // namespace priority::setup
