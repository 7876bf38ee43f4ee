// Programs of a machine's session for the session tests: started through
// the machine as START starts them, and killed (and reaped) at the end of
// the test whatever the test left running.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "winsys/machine.h"
#include "winsys/processes.h"
#include "winsys/registry.h"

namespace session_test {

class SessionPrograms {
 public:
  explicit SessionPrograms(const winsys::Machine& machine) : machine_(machine) {}
  ~SessionPrograms() {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }
  SessionPrograms(const SessionPrograms&) = delete;
  SessionPrograms& operator=(const SessionPrograms&) = delete;

  // Starts `program` with `arguments` in the session; 0 when it could not.
  pid_t start(const std::filesystem::path& program, std::vector<std::string> arguments) {
    winsys::ResolvedCommandLine command{program, std::move(arguments)};
    const winsys::ProcessStart start = winsys::startProcess(machine_, command);
    if (start.status != winsys::ERROR_SUCCESS) return 0;
    started_.push_back(start.pid);
    return start.pid;
  }
  // A program that ends at its close request (SIGTERM).
  pid_t startObliging() { return start("/bin/sleep", {"60"}); }
  // A program that ignores SIGTERM: it refuses to close. Returned once the
  // shell has set the signal aside and become the sleep (bounded), so that
  // a close request cannot come before it refuses.
  pid_t startRefusing() {
    const pid_t pid = start("/bin/sh", {"-c", "trap '' TERM; exec sleep 60"});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid != 0 && std::chrono::steady_clock::now() < until) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name == "sleep") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pid;
  }

 private:
  const winsys::Machine& machine_;
  std::vector<pid_t> started_;
};

inline bool running(pid_t pid) {
  // A zombie has ended; only its parent's wait is missing.
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return false;
  std::string stat;
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!file) return false;
  char buffer[512] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  stat.assign(buffer, got);
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The user's time for programs to close (HKCU\Control Panel\Desktop), in
// milliseconds, as the system keeps it (a text).
inline void setDesktopTimeout(winsys::Machine& machine, const char* name, const char* milliseconds) {
  winsys::Registry& registry = machine.registry();
  winsys::HKEY raw = 0;
  registry.createKey(winsys::HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, winsys::KEY_ALL_ACCESS, &raw);
  winsys::RegKey key(registry, raw);
  registry.setValue(key.get(), name, winsys::REG_SZ, winsys::regString(milliseconds));
}

}  // namespace session_test
