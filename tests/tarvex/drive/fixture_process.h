// The X fixture program (xfixture) run from a test: started with its
// windows, waited for until it says they are shown, and ended with the
// test. Its key record is read back as the list of keys pressed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvex::test {

class FixtureProcess {
 public:
  // Starts xfixture with `args`; waits (at most `readyBound`) for "ready"
  // unless `waitReady` is false.
  explicit FixtureProcess(const std::vector<std::string>& args, bool waitReady = true,
                          std::chrono::milliseconds readyBound = std::chrono::seconds(10)) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      std::vector<std::string> all{XFIXTURE_PATH};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& arg : all) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    output_ = out[0];
    if (waitReady && !waitForReady(readyBound)) throw std::runtime_error("xfixture did not show its windows");
  }
  ~FixtureProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  bool waitForReady(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::string line;
    while (std::chrono::steady_clock::now() < until) {
      pollfd entry{output_, POLLIN, 0};
      if (::poll(&entry, 1, 50) != 1) continue;
      char c;
      if (::read(output_, &c, 1) != 1) return false;
      if (c == '\n') {
        if (line == "ready") return true;
        line.clear();
      } else {
        line += c;
      }
    }
    return false;
  }

  // Whether the program ended within `bound` (its windows all closed).
  bool waitForEnd(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return true;
      }
      ::usleep(10000);
    }
    return false;
  }

  bool running() {
    if (ended_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool ended_ = false;
};

// The keys a key record shows pressed, in order ("a", "Tab", "A", ...);
// with a caption, only those that reached the window of that caption.
inline std::vector<std::string> pressedKeys(const std::filesystem::path& record, const std::string& caption = {}) {
  std::vector<std::string> keys;
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("press ", 0) != 0) continue;
    const std::size_t at = line.find(" in ", 6);
    if (!caption.empty() && (at == std::string::npos || line.substr(at + 4) != caption)) continue;
    keys.push_back(line.substr(6, at == std::string::npos ? std::string::npos : at - 6));
  }
  return keys;
}

inline std::vector<std::string> recordLines(const std::filesystem::path& record) {
  std::vector<std::string> lines;
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace tarvex::test
