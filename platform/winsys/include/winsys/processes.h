// Starting programs from Windows command lines as host processes, and the
// session's record of the processes its programs started.
//
// A child starts with an empty blocked-signal mask and every signal at its
// default action, whatever the starting program blocks or ignores (the
// script runner blocks the signals that close it), and with WINSYS_MACHINE
// naming the machine, so that our tools it starts use the same machine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

class Machine;

// CreateProcess's code for a working directory that is not one; belongs with
// the other codes in errors.h once that file takes it.
inline constexpr Win32Error ERROR_DIRECTORY = 267;

// A command line resolved to its program and arguments (code page text).
struct ResolvedCommandLine {
  std::filesystem::path program;      // the host file to run
  std::vector<std::string> arguments;  // after the program name
};
// Splits the line as Windows does and searches its program through the
// machine (`programDir` first, a Windows path that may be empty). A program
// name with blanks may come without quotes: the longest leading part of the
// line that names a program is the program. Nothing when no program is found.
std::optional<ResolvedCommandLine> resolveCommandLine(const Machine& machine, std::string_view commandLine,
                                                      std::string_view programDir = {});

struct ProcessStart {
  Win32Error status = ERROR_SUCCESS;  // ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY, ...
  pid_t pid = 0;                      // valid when status is ERROR_SUCCESS
};
// Starts the program with the arguments (code page text, handed over in
// UTF-8) in `workingDirectory` (a host path; empty: this process's own),
// and records it in the session (sessionProcesses()).
ProcessStart startProcess(const Machine& machine, const ResolvedCommandLine& command,
                          const std::filesystem::path& workingDirectory = {});

// Waits without a limit for a process this program started and gives its
// exit code (a process killed by a signal: 128 + the signal, as a shell
// says); nothing when it cannot be waited for.
std::optional<int> waitForProcess(pid_t pid);

// A process started in this session, known by its id and its start time
// (so that a reused id does not pass for it).
struct SessionProcess {
  pid_t pid = 0;
  std::uint64_t startTicks = 0;  // field 22 of /proc/<pid>/stat
};
// The processes started here that still run; those that ended are reaped
// and dropped from the record.
std::vector<SessionProcess> sessionProcesses();

}  // namespace winsys
