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

}  // namespace

ProcessResult runCommandLine(const Machine& machine, std::string_view commandLine) {
  ProcessResult result;
  std::vector<std::string> args = splitCommandLine(commandLine);
  if (args.empty() || args.front().empty()) {
    result.status = ERROR_FILE_NOT_FOUND;
    return result;
  }
  auto program = machine.findProgram(args.front());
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
