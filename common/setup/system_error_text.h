// SystemErrorText: the system's message for an error code, optionally behind
// a prefix, and the line "GetLastError: <message>" on the debugger output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "winsys/errors.h"

namespace halvane::setup {

// The prefix, ": " and the message; the message alone for an empty prefix.
std::string systemErrorText(winsys::Win32Error code, std::string_view prefix = {});

// Where the debugger output goes: standard error by default; tests watch it.
using DebugOutput = std::function<void(std::string_view line)>;
DebugOutput& debugOutput();

}  // namespace halvane::setup
