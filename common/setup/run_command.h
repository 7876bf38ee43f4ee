// RunCommand: starts a command line on the machine as a new process and
// waits, without a time limit, until it has ended.
#pragma once

#include <functional>
#include <string_view>

#include "common/setup/message_boxes.h"
#include "winsys/machine.h"

namespace halvane::setup {

inline constexpr std::string_view kCantRunProgram = "Can't run program";

// The first word of the line is looked up by the machine's program search
// (`programDir`, a folder of the caller's program, first; then the current
// directory, the system and Windows directories, our own system programs
// and the search path). When no process can be made, a box with the text
// "Can't run program", the command line as its caption and the stop icon
// is shown, and the result is false. True when the program was started and
// has ended, whatever its exit code.
bool runCommand(const winsys::Machine& machine, std::string_view commandLine, MessageBoxes& boxes,
                std::string_view programDir = {});

// How the setup routines run a command line; tests hand in their own.
using CommandRunner = std::function<bool(std::string_view commandLine)>;

// The runner that runCommand makes on `machine`, with the folder of this
// process's program as the caller's program directory.
CommandRunner machineCommandRunner(const winsys::Machine& machine, MessageBoxes& boxes);

}  // namespace halvane::setup
