// Running a Windows command line as a host process.
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "winsys/machine.h"

extern char** environ;

namespace winsys {
namespace {

Win32Error spawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// A program name written without quotes may contain blanks ("C:\Program
// Files\Acme\setup.exe /S", as RunOnce entries hold them). CreateProcess
// tries each blank in turn as the end of the name, shortest first, so that a
// planted C:\Program.exe would run in place of the program meant; we take the
// longest name that is a program instead (the whole line first, then each
// blank from the last one back, the first word last), which finds the program
// meant and cannot be diverted by a shorter name. The arguments are what
// follows the name. Nothing for a quoted name.
std::optional<std::filesystem::path> findUnquotedProgram(const Machine& machine, std::string_view commandLine,
                                                         std::vector<std::string>* args) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t start = 0;
  while (start < commandLine.size() && isBlank(commandLine[start])) ++start;
  std::size_t stop = commandLine.size();
  while (stop > start && isBlank(commandLine[stop - 1])) --stop;
  if (start >= stop || commandLine[start] == '"') return std::nullopt;
  const std::string_view line = commandLine.substr(start, stop - start);
  if (auto program = machine.findProgram(line)) {
    *args = {std::string(line)};
    return program;
  }
  for (std::size_t end = line.find_last_of(" \t"); end != std::string_view::npos && end > 0;
       end = line.find_last_of(" \t", end - 1)) {
    if (isBlank(line[end - 1])) continue;  // inside a run of blanks: the run's first one ends the name
    const std::string_view name = line.substr(0, end);
    if (auto program = machine.findProgram(name)) {
      *args = splitCommandLine("\"" + std::string(name) + "\"" + std::string(line.substr(end)));
      return program;
    }
  }
  return std::nullopt;
}

}  // namespace

ProcessResult runCommandLine(const Machine& machine, std::string_view commandLine) {
  ProcessResult result;
  std::vector<std::string> args = splitCommandLine(commandLine);
  if (args.empty() || args.front().empty()) {
    result.status = ERROR_FILE_NOT_FOUND;
    return result;
  }
  // A quoted name is the program; an unquoted one may contain blanks.
  auto program = findUnquotedProgram(machine, commandLine, &args);
  if (!program) program = machine.findProgram(args.front());
  if (!program) {
    result.status = ERROR_FILE_NOT_FOUND;
    return result;
  }
  result.program = *program;

  // Arguments cross to the host in UTF-8; the program itself resolves the
  // Windows paths among them through the machine.
  std::vector<std::string> hostArgs{program->string()};
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto utf8 = machine.toUtf8(args[i]);
    hostArgs.push_back(utf8 ? *utf8 : args[i]);
  }
  std::vector<char*> argv;
  for (auto& arg : hostArgs) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  const std::string machineVariable = "WINSYS_MACHINE=" + machine.dir().string();
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, "WINSYS_MACHINE=", 15) != 0) environment.emplace_back(*entry);
  environment.push_back(machineVariable);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program->c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    result.status = spawnError(rc);
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.status = ERROR_INVALID_HANDLE;
      return result;
    }
  }
  // A process killed by a signal ends with 128 + the signal, as a shell says.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace winsys
