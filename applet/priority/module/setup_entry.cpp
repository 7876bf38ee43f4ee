// priority.cpl's install entries, which the installer calls through
// rundll32 (three 32-bit arguments, not used; result 0). The machine is the
// one WINSYS_MACHINE names; the boxes go through the process's
// user-interface host. No Qt is loaded for them.
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/setup/message_boxes.h"
#include "common/setup/run_command.h"
#include "setup/applet_setup.h"
#include "winsys/machine.h"

#define PRIORITY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<winsys::UiHost> processHost() {
  std::string error;
  auto host = halvane::setup::makeProcessUiHost(&error);
  if (!host) std::fprintf(stderr, "priority.cpl: %s\n", error.c_str());
  return host;
}

}  // namespace

PRIORITY_EXPORT std::int32_t Install(std::uint32_t, std::uint32_t, std::uint32_t) {
  std::string error;
  auto machine = winsys::Machine::openExistingForTool(std::nullopt, &error);
  if (!machine) {
    std::fprintf(stderr, "priority.cpl: %s\n", error.c_str());
    return 0;
  }
  auto host = processHost();
  if (!host) return 0;
  halvane::setup::UiHostMessageBoxes boxes(*host);
  return priority::setup::appletInstall(machine->osVersion(), halvane::setup::machineCommandRunner(*machine, boxes));
}

PRIORITY_EXPORT std::int32_t UninstInitialize(std::uint32_t, std::uint32_t, std::uint32_t) {
  auto host = processHost();
  if (!host) return 0;
  halvane::setup::UiHostMessageBoxes boxes(*host);
  return priority::setup::appletUninstInitialize(boxes);
}
