// What one call of a setup export works with: the machine, the message
// boxes and the way command lines are run. Nothing is kept between calls.
#pragma once

#include "common/setup/message_boxes.h"
#include "common/setup/run_command.h"
#include "winsys/machine.h"

namespace sorvalen {

struct SetupContext {
  winsys::Machine& machine;
  halvane::setup::MessageBoxes& boxes;
  halvane::setup::CommandRunner run;
};

// The exports' results.
inline constexpr int kDone = 0;
inline constexpr int kFailed = -1;

}  // namespace sorvalen
