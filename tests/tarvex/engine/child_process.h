// The tarvex program as a child process of the test: its standard output
// and error come back through one pipe, read as they arrive, so that a test
// can act when the program has shown something (a prompt, a box) and then
// collect its exit status. Nothing here waits on a clock except the safety
// limit that kills a program which never ends.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace tarvex::test {

class ChildProcess {
 public:
  // Starts `program` with `arguments`; standard input from `inputFd` (kept
  // open by the caller), or /dev/null when it is -1.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, int inputFd = -1) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The child starts with the signals' default actions and nothing blocked,
    // whatever the test process has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    output_ = out[0];
    if (rc != 0) {
      ADD_FAILURE() << "posix_spawn: " << rc;
      pid_ = -1;
    }
  }

  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads the output until it holds `text` (true) or ends (false).
  bool waitForOutput(const std::string& text) {
    while (output.find(text) == std::string::npos) {
      if (!readSome()) return false;
    }
    return true;
  }

  void signal(int signalNumber) { ASSERT_EQ(::kill(pid_, signalNumber), 0); }

  // Reads the output to its end and returns the exit status: 128 plus the
  // signal's number for a program a signal killed, -1 when it had to be
  // killed at the safety limit.
  int finish() {
    while (readSome()) {
    }
    if (pid_ <= 0) return -1;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (timedOut_) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

  std::string output;

 private:
  // One read; false at the end of the output or at the safety limit.
  bool readSome() {
    if (output_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    pollfd pfd{output_, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) {
      ADD_FAILURE() << "the program did not end within the safety limit; output so far:\n" << output;
      timedOut_ = true;
      if (pid_ > 0) ::kill(pid_, SIGKILL);
      ::close(output_);
      output_ = -1;
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) {
      ::close(output_);
      output_ = -1;
      return false;
    }
    output.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  bool timedOut_ = false;
  // Far beyond what any run here takes; a run that reaches it has hung.
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(60);
};

}  // namespace tarvex::test
