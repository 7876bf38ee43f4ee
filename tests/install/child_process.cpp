/*
 * Starts child programs for the tests, either run to their end with the output collected, or left
 * in the background with the output going to a file. Both ways share one spawn helper, which uses
 * no shell, and one translation of wait statuses into exit codes. A background child's pid is kept
 * until the child has been collected, and its exit code is stored from then on.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

extern char** environ;

namespace halvane::install_test {
namespace {

// "NAME=value" replaces a variable and a bare "NAME" only removes it. Comparing with the "="
// included keeps a change to PATH from also erasing PATHEXT. Changes apply in order, so the last
// one for a name wins.
std::vector<std::string> changedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) result.emplace_back(*entry);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(result, [&](const std::string& entry) { return entry.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

// The result points into `strings`, which must stay alive and unchanged while it is used. The
// closing null ends the list for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// A child ended by a signal gets 128 plus its number, as in a shell: SIGTERM (15) gives 143.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Spawns with stdin on /dev/null and stdout and stderr both on `outputFd`.
pid_t spawn(const std::vector<std::string>& argv, const EnvironmentChanges& environment, int outputFd) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = changedEnvironment(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicates on 1 and 2 lose the close-on-exec flag, so they survive the exec while
  // `outputFd` itself is closed.
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, arguments[0].c_str(), &actions, nullptr, pointers(arguments).data(),
                              pointers(variables).data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const EnvironmentChanges& environment) {
  CommandResult result;
  int pipeFds[2];
  if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  const pid_t pid = spawn(argv, environment, pipeFds[1]);
  // Without this close the parent would hold a write end itself and the loop below would never see
  // end of file.
  close(pipeFds[1]);
  char buffer[4096];
  // Reads to the end before waiting, because a child blocked on a full pipe would never exit.
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  if (pid < 0) {
    result.output = "cannot start " + argv[0];
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = exitCodeOf(status);
  return result;
}

std::optional<std::filesystem::path> findTool(const std::string& name) {
  std::string directories = std::getenv("PATH") ? std::getenv("PATH") : "";
  directories += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    // The last entry has no colon, so the end is clamped to the string's size; `start` then
    // becomes size + 1 and the loop stops.
    const std::size_t colon = std::min(directories.find(':', start), directories.size());
    const std::filesystem::path directory = directories.substr(start, colon - start);
    start = colon + 1;
    if (directory.empty()) continue;
    const std::filesystem::path candidate = directory / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
  const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  pid_ = spawn(argv, {}, fd);
  close(fd);
}

BackgroundProcess::~BackgroundProcess() { stop(); }

int BackgroundProcess::reap(int options) {
  if (pid_ <= 0) return pid_;
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
  }
  // Once collected, the pid may be reused by the system, so it is forgotten here and no later
  // signal can reach a stranger.
  if (got == pid_) {
    exitCode_ = exitCodeOf(status);
    pid_ = -1;
  }
  return got;
}

bool BackgroundProcess::running() { return pid_ > 0 && reap(WNOHANG) == 0; }

// Waits without a time limit, so the child has to end on SIGTERM. Further calls, such as the
// destructor's, just return the stored code.
int BackgroundProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    reap(0);
  }
  return exitCode_;
}

}  // namespace halvane::install_test
