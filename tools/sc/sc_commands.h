// The commands of sc, each on an open machine; each returns the exit status.
#pragma once

#include "sc_options.h"
#include "winsys/machine.h"

namespace sc_tool {

int runScCommand(winsys::Machine& machine, const ScCommand& command);

}  // namespace sc_tool
