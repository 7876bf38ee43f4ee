// The export the installer calls, rundll32-style: three 32-bit arguments it
// does not use, and 0 whatever happened. The machine is the one
// WINSYS_MACHINE names; without one there is nothing to secure.
#include <cstdint>
#include <cstdio>
#include <string>

#include "brolt_security.h"
#include "winsys/machine.h"
#include "winsys/ui_host.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t SetSecurityInfoForBrolt(std::uint32_t, std::uint32_t,
                                                                                        std::uint32_t) {
  std::string error;
  auto machine = winsys::Machine::openExistingForTool(std::nullopt, &error);
  if (!machine) return 0;
  auto ui = winsys::makeHeadlessUiHost(std::nullopt, stdin, stderr);
  sorvalen::setSecurityInfoForBrolt(*machine, sorvalen::messageBoxesThrough(*ui));
  return 0;
}
