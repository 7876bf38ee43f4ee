// `broltctl /status`: asks the running service of a machine how it is doing
// (whether it counts packets, and why not; adapters, classes, clients) and
// prints the answer. Starts no service.
#pragma once

#include <string>

#include "winsys/machine.h"

namespace broltctl {

// Exit status: 0 the service runs and answered, 3 it does not run (as a
// service manager's status query says), 1 it could not be asked.
int queryServiceStatus(const winsys::Machine& machine, std::string* out);

}  // namespace broltctl
