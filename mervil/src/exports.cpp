// Mervil.dll's exports. Each takes three 32-bit arguments it does not use
// and returns 0; nothing is reported to the caller or the user. The
// machine is the one WINSYS_MACHINE names (rundll32 and the programs that
// start it set it); without one there is nothing to clean.
#include <cstdint>
#include <string>

#include "schema_cleanup.h"
#include "winsys/machine.h"

#define MERVIL_EXPORT extern "C" __attribute__((visibility("default")))

MERVIL_EXPORT std::uint32_t UninstInitialize(std::uint32_t, std::uint32_t, std::uint32_t) {
  std::string error;
  auto machine = winsys::Machine::openExistingForTool(std::nullopt, &error);
  if (!machine) return 0;
  mervil::runSchemaCleanup(*machine, mervil::realEnvironment(*machine));
  return 0;
}

MERVIL_EXPORT std::uint32_t UninstUnInitialize(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
