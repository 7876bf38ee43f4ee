// Sorvalen.dll's exports, called by the installer through rundll32 (or by
// loading the library). Each call opens the machine that WINSYS_MACHINE
// names (rundll32 sets it), does its work and closes everything again.
// Message boxes go through the process's user-interface host.
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/setup/message_boxes.h"
#include "common/setup/run_command.h"
#include "install.h"
#include "os_support.h"
#include "setup_context.h"
#include "winsys/machine.h"

#define SORVALEN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace sorvalen;

std::unique_ptr<winsys::Machine> openMachine() {
  std::string error;
  auto machine = winsys::Machine::openExistingForTool(std::nullopt, &error);
  if (!machine) std::fprintf(stderr, "Sorvalen.dll: %s\n", error.c_str());
  return machine;
}

// Runs one export's work with a context on the machine; `noMachine` when
// there is none to work on.
template <typename Work>
int withContext(Work work, int noMachine) {
  auto machine = openMachine();
  if (!machine) return noMachine;
  std::string error;
  auto host = halvane::setup::makeProcessUiHost(&error);
  if (!host) {
    std::fprintf(stderr, "Sorvalen.dll: %s\n", error.c_str());
    return kFailed;
  }
  halvane::setup::UiHostMessageBoxes boxes(*host);
  SetupContext context{*machine, boxes, halvane::setup::machineCommandRunner(*machine, boxes)};
  return work(context);
}

int versionTest(int (*test)(const winsys::OsVersion&)) {
  auto machine = openMachine();
  return machine ? test(machine->osVersion()) : kFailed;
}

}  // namespace

SORVALEN_EXPORT std::int32_t IsSupportedOs(std::uint32_t, std::uint32_t, std::uint32_t) {
  return versionTest(&isSupportedOs);
}

SORVALEN_EXPORT std::int32_t IsOSR2() { return versionTest(&isOsr2); }

SORVALEN_EXPORT std::int32_t Is98OrAfter() { return versionTest(&is98OrAfter); }

SORVALEN_EXPORT std::int32_t Install(std::uint32_t, std::uint32_t, std::uint32_t) {
  return withContext([](SetupContext& context) { return install(context); }, kFailed);
}

SORVALEN_EXPORT std::int32_t UninstInitialize(std::uint32_t, std::uint32_t, std::uint32_t) {
  return withContext([](SetupContext& context) { return uninstInitialize(context); }, kDone);
}

SORVALEN_EXPORT std::int32_t UninstUnInitialize(std::uint32_t, std::uint32_t, std::uint32_t) {
  return withContext([](SetupContext& context) { return uninstUnInitialize(context); }, kDone);
}
