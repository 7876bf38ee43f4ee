// Running other programs from the installation tests: a command to the end
// with its output, or a program in the background until it is stopped.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvane::install_test {

// Changes to the test's own environment for a child: "NAME=value" sets,
// "NAME" alone removes.
using EnvironmentChanges = std::vector<std::string>;

struct CommandResult {
  int exitCode = -1;   // 128 + signal when a signal ended it; -1 when it never ran
  std::string output;  // standard output and error, interleaved as written
};

// Runs `argv` (argv[0] searched in PATH) with standard input on /dev/null.
CommandResult runCommand(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {});

// The program `name` in PATH or, as Debian keeps capability tools there even
// when a user's PATH lacks them, in /usr/sbin or /sbin.
std::optional<std::filesystem::path> findTool(const std::string& name);

// A program started in the background, its output to `outputFile`;
// stopped with SIGTERM when destroyed.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // SIGTERM, then its exit code as runCommand gives it.
  int stop();

 private:
  int reap(int options);

  pid_t pid_ = -1;
  int exitCode_ = -1;
};

}  // namespace halvane::install_test
