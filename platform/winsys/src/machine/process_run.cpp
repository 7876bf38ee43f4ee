// Running a Windows command line as a host process.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "winsys/machine.h"
#include "winsys/processes.h"
#include "winsys/session.h"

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
                                                         std::string_view programDir,
                                                         std::vector<std::string>* args) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t start = 0;
  while (start < commandLine.size() && isBlank(commandLine[start])) ++start;
  std::size_t stop = commandLine.size();
  while (stop > start && isBlank(commandLine[stop - 1])) --stop;
  if (start >= stop || commandLine[start] == '"') return std::nullopt;
  const std::string_view line = commandLine.substr(start, stop - start);
  if (auto program = machine.findProgram(line, programDir)) {
    *args = {std::string(line)};
    return program;
  }
  for (std::size_t end = line.find_last_of(" \t"); end != std::string_view::npos && end > 0;
       end = line.find_last_of(" \t", end - 1)) {
    if (isBlank(line[end - 1])) continue;  // inside a run of blanks: the run's first one ends the name
    const std::string_view name = line.substr(0, end);
    if (auto program = machine.findProgram(name, programDir)) {
      *args = splitCommandLine("\"" + std::string(name) + "\"" + std::string(line.substr(end)));
      return program;
    }
  }
  return std::nullopt;
}

// The session's record of started processes.
std::mutex gSessionMutex;
std::vector<SessionProcess> gSession;

std::uint64_t startTicksOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold blanks and parentheses: fields are
  // counted from the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // `position` is the blank before field `field + 1`; the start time is
  // field 22 (the memory size after it changes when the program execs).
  std::size_t field = 2, position = close + 1;
  while (position < text.size() && field < 21) {
    position = text.find(' ', position + 1);
    if (position == std::string::npos) return 0;
    ++field;
  }
  return std::strtoull(text.c_str() + position + 1, nullptr, 10);
}

// The kernel's form of a signal action, for SIG_DFL: every field zero
// whatever the architecture's layout (SIG_DFL is 0), four words as the
// largest layout has.
struct KernelSignalAction {
  unsigned long words[4] = {0, 0, 0, 0};
};
constexpr int kKernelSignalCount = 64;

// Forks and runs the program in the child with a clean signal state:
// nothing blocked and every signal at its default action. The C library's
// spawn cannot give that: it leaves its own internal signals ignored in the
// child, and an ignored signal stays ignored through exec. The child makes
// only async-signal-safe calls (raw system calls) before exec; a failed
// exec reports its errno through a pipe that a successful one closes.
int forkAndExec(const char* program, char* const argv[], char* const envp[], const char* directory, pid_t* pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    const KernelSignalAction defaultAction;
    for (int signal = 1; signal <= kKernelSignalCount; ++signal)
      if (signal != SIGKILL && signal != SIGSTOP)
        ::syscall(SYS_rt_sigaction, signal, &defaultAction, nullptr, sizeof(unsigned long));
    const unsigned long noSignals = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, sizeof noSignals);
    int error = 0;
    if (directory && ::chdir(directory) != 0)
      error = errno;
    else {
      ::execve(program, argv, envp);
      error = errno;
    }
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *pid = child;
  return 0;
}

}  // namespace

std::optional<ResolvedCommandLine> resolveCommandLine(const Machine& machine, std::string_view commandLine,
                                                      std::string_view programDir) {
  std::vector<std::string> args = splitCommandLine(commandLine);
  if (args.empty() || args.front().empty()) return std::nullopt;
  // A quoted name is the program; an unquoted one may contain blanks.
  auto program = findUnquotedProgram(machine, commandLine, programDir, &args);
  if (!program) program = machine.findProgram(args.front(), programDir);
  if (!program) return std::nullopt;
  ResolvedCommandLine resolved;
  resolved.program = *program;
  resolved.arguments.assign(args.begin() + 1, args.end());
  return resolved;
}

ProcessStart startProcess(const Machine& machine, const ResolvedCommandLine& command,
                          const std::filesystem::path& workingDirectory) {
  ProcessStart result;
  // Arguments cross to the host in UTF-8; the program itself resolves the
  // Windows paths among them through the machine.
  std::vector<std::string> hostArgs{command.program.string()};
  for (const std::string& argument : command.arguments) {
    auto utf8 = machine.toUtf8(argument);
    hostArgs.push_back(utf8 ? *utf8 : argument);
  }
  std::vector<char*> argv;
  for (auto& arg : hostArgs) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, "WINSYS_MACHINE=", 15) != 0) environment.emplace_back(*entry);
  environment.push_back("WINSYS_MACHINE=" + machine.dir().string());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  if (!workingDirectory.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(workingDirectory, ec)) {
      result.status = ERROR_DIRECTORY;
      return result;
    }
  }
  pid_t pid = 0;
  const int rc = forkAndExec(command.program.c_str(), argv.data(), envp.data(),
                             workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &pid);
  if (rc != 0) {
    result.status = spawnError(rc);
    return result;
  }
  result.pid = pid;
  const std::uint64_t startTicks = startTicksOf(pid);
  {
    std::lock_guard lock(gSessionMutex);
    gSession.push_back(SessionProcess{pid, startTicks});
  }
  // The machine's session knows it too, so that a log-off from any program
  // of the machine finds it.
  recordSessionProgram(machine, SessionProgram{pid, startTicks, command.program});
  return result;
}

std::optional<int> waitForProcess(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  {
    std::lock_guard lock(gSessionMutex);
    std::erase_if(gSession, [pid](const SessionProcess& process) { return process.pid == pid; });
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<SessionProcess> sessionProcesses() {
  std::lock_guard lock(gSessionMutex);
  // Children that ended are reaped here: nobody else waits for what START
  // started, and a reaped id must not stay on the record.
  std::erase_if(gSession, [](const SessionProcess& process) {
    int status = 0;
    const pid_t done = ::waitpid(process.pid, &status, WNOHANG);
    return done == process.pid || (done < 0 && errno == ECHILD) || startTicksOf(process.pid) != process.startTicks;
  });
  return gSession;
}

ProcessResult runCommandLine(const Machine& machine, std::string_view commandLine) {
  ProcessResult result;
  const auto command = resolveCommandLine(machine, commandLine);
  if (!command) {
    result.status = ERROR_FILE_NOT_FOUND;
    return result;
  }
  result.program = command->program;
  const ProcessStart start = startProcess(machine, *command);
  if (start.status != ERROR_SUCCESS) {
    result.status = start.status;
    return result;
  }
  const auto exitCode = waitForProcess(start.pid);
  if (!exitCode) {
    result.status = ERROR_INVALID_HANDLE;
    return result;
  }
  result.exitCode = *exitCode;
  return result;
}

}  // namespace winsys
