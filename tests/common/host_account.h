// A plain host account for the life of the object, made with useradd (its own
// group, no home) and removed with userdel afterwards, and ways to run code
// or a program as that account. Making one needs root: `available()` is false
// otherwise, with the reason in `whyNot()`, and a test skips with it. Test
// programs run in parallel: useradd and userdel take turns through the lock
// file the installation tests' accounts use too, as the tools themselves
// give up at once when another holds the account files.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace halvane::test {

struct HostRun {
  int status = -1;     // the exit status; 128 + signal when a signal ended it
  std::string output;  // standard output and error, as written
};

class HostAccount {
 public:
  HostAccount() {
    if (::geteuid() != 0) {
      whyNot_ = "needs root to make a host account with useradd";
      return;
    }
    std::random_device random;
    name_ = "hvt" + std::to_string(::getpid() % 100000) + "x" + std::to_string(random() % 10000);
    const std::string command = "useradd -M -U -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1";
    if (accountsInTurn([&] { return std::system(command.c_str()); }) != 0) {
      whyNot_ = "useradd " + name_ + " failed";
      name_.clear();
      return;
    }
    const passwd* entry = ::getpwnam(name_.c_str());
    if (!entry) {
      whyNot_ = "the new account " + name_ + " cannot be looked up";
      return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
  ~HostAccount() {
    if (!name_.empty()) (void)accountsInTurn([&] { return std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()); });
  }
  HostAccount(const HostAccount&) = delete;
  HostAccount& operator=(const HostAccount&) = delete;

  bool available() const { return uid_ != 0; }

  // `change` run while this process holds the lock on the host's accounts.
  template <typename Change>
  static int accountsInTurn(Change change) {
    const int fd = ::open("/tmp/halvane-test-accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    const int status = change();
    if (fd >= 0) ::close(fd);
    return status;
  }
  const std::string& whyNot() const { return whyNot_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs `body` in a child process that has become this account (no
  // supplementary groups); its return value is the child's exit status.
  int run(const std::function<int()>& body) const {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      if (!become()) ::_exit(120);
      ::_exit(body());
    }
    return waitFor(pid);
  }

  // Runs `argv[0]` (a path) as this account with `environment` ("NAME=value")
  // added to the test's own, standard input on /dev/null.
  HostRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {}) const {
    HostRun result;
    int out[2];
    if (::pipe(out) != 0) return result;
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
      ::close(out[0]);
      std::FILE* null = std::fopen("/dev/null", "r");
      if (null) ::dup2(::fileno(null), 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(out[1]);
      if (!become()) ::_exit(120);
      ::setenv("HOME", "/nonexistent", 1);
      for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    result.status = waitFor(pid);
    return result;
  }

 private:
  bool become() const {
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0 && ::getuid() == uid_;
  }
  static int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string name_;
  std::string whyNot_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace halvane::test
