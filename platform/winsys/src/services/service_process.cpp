/*
 * Starts a service program in a process group of its own, with one end of a status channel as its
 * descriptor 3, and sends signals to that group. The launch waits until the child has either
 * executed the program or failed, and turns an exec failure into an error code. After a success
 * the caller owns the channel's other end and has to reap the process.
 */
#include "services/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/protocol.h"
#include "winsys/machine.h"

extern char** environ;

namespace winsys::services {

namespace {

constexpr int kChildChannelFd = 3;

// The child's environment: the manager's, without what it must not inherit,
// with the machine and the channel.
std::vector<std::string> childEnvironment(const LaunchRequest& request) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // Dropped so that the entries added below are not duplicates of inherited ones.
    if (name == "WINSYS_MACHINE" || name == kChannelFdVariable || name == kServiceNameVariable ||
        name == "WINSYS_PLAIN_USER")
      continue;
    env.emplace_back(text);
  }
  env.push_back("WINSYS_MACHINE=" + request.machineDir.string());
  env.push_back(std::string(kChannelFdVariable) + "=" + std::to_string(kChildChannelFd));
  env.push_back(std::string(kServiceNameVariable) + "=" + request.serviceName);
  return env;
}

// The pointers refer into `texts`, which must stay alive and unchanged until exec. The final null
// ends the list for execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

Win32Error execErrorCode(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_FILE_NOT_FOUND;
  }
}

}  // namespace

Win32Error launchServiceProcess(const LaunchRequest& request, LaunchedProcess* launched) {
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  int execStatus[2];
  // Close-on-exec makes this pipe report the outcome: a successful exec closes the child's write
  // end, and a failed one sends errno first.
  if (::pipe2(execStatus, O_CLOEXEC) != 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // All strings and lists are built before the fork, because the child must not allocate memory.
  std::vector<std::string> args{request.program.string()};
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> env = childEnvironment(request);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const std::string program = request.program.string();
  const std::string workingDirectory = request.workingDirectory.string();
  const pid_t manager = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {channel[0], channel[1], execStatus[0], execStatus[1]}) ::close(fd);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the manager died before prctl took effect, no death signal would come; a changed parent
    // reveals that.
    if (::getppid() != manager) ::_exit(127);
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (execStatus[1] == kChildChannelFd) ::_exit(127);  // cannot be: the manager holds lower descriptors
    // dup2 onto the same number would do nothing and leave close-on-exec set, so the flag is
    // cleared by hand. A real dup2 copy starts without it.
    if (channel[1] == kChildChannelFd) {
      ::fcntl(kChildChannelFd, F_SETFD, 0);
    } else {
      ::dup2(channel[1], kChildChannelFd);
    }
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) (void)::chdir("/");
    ::execve(program.c_str(), argv.data(), envp.data());
    const int error = errno;
    (void)::write(execStatus[1], &error, sizeof error);
    ::_exit(127);
  }
  // Also here, so the group exists whichever of the two runs first.
  ::setpgid(pid, pid);
  ::close(channel[1]);
  ::close(execStatus[1]);
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(execStatus[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  ::close(execStatus[0]);
  // A complete number means exec failed, so the child is reaped here and `launched` stays
  // untouched.
  if (got == static_cast<ssize_t>(sizeof childError)) {
    ::close(channel[0]);
    int ignored;
    ::waitpid(pid, &ignored, 0);
    return execErrorCode(childError);
  }
  ::fcntl(channel[0], F_SETFL, ::fcntl(channel[0], F_GETFL) | O_NONBLOCK);
  launched->pid = pid;
  launched->channel = channel[0];
  return ERROR_SUCCESS;
}

void signalServiceProcess(pid_t pid, int signal) {
  // 0 marks a service without a process, and kill with 0 would signal the manager's own group.
  if (pid <= 0) return;
  // The group is the process's own from its start (both sides set it), and
  // a group id is not given to a new process while the group has members.
  ::kill(-pid, signal);
}

}  // namespace winsys::services
