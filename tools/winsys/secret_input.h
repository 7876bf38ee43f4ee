// Reading a secret for the winsys tool: from the terminal with its echo off,
// or one line of standard input (--stdin), never from the command line,
// where every user of the host could read it in the process list.
#pragma once

#include <optional>
#include <string>

namespace winsys_tool {

// One line of standard input without its line end; nothing at end of input.
std::optional<std::string> readSecretLine();

// Asks `prompt` on the controlling terminal (/dev/tty) with echo off; with
// `confirm`, asks again and fails (with `error`) when the two differ.
// Nothing, and `error` saying why, without a terminal.
std::optional<std::string> askSecretOnTerminal(const std::string& prompt, bool confirm, std::string* error);

}  // namespace winsys_tool
