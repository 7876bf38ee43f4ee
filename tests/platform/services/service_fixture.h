// A fresh w2k machine in a temporary folder, with helpers to make test
// services, run the tools on the machine and wait (bounded) for a real
// service process to reach a state. TearDown stops the machine and checks
// that no process of it is left.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/manager_connection.h"
#include "services/protocol.h"
#include "temp_dir.h"
#include "winsys/machine.h"
#include "winsys/services.h"

namespace scm_test {

using namespace winsys;
namespace fs = std::filesystem;

// A process as it was when a test saw it: its pid and its start time, so
// that a pid the system gave to another process since (pids wrap around
// soon on a busy machine) does not read as the same process still running.
struct WatchedProcess {
  pid_t pid = 0;
  unsigned long long startTime = 0;  // clock ticks after boot; 0 when it was already gone
};

// The fields of /proc/PID/stat after the command name; empty when there is no such process.
inline std::vector<std::string> procStatFields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return {};
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

inline WatchedProcess watchProcess(pid_t pid) {
  const auto fields = procStatFields(pid);
  // Field 22 of the whole line, the start time, is the 20th after the name.
  return {pid, fields.size() > 19 ? std::stoull(fields[19]) : 0};
}

// A process that is gone, only a zombie, or replaced by another one under
// its pid no longer runs anything.
inline bool processGone(const WatchedProcess& process) {
  const auto fields = procStatFields(process.pid);
  if (fields.size() < 20) return true;
  return fields[0] == "Z" || std::stoull(fields[19]) != process.startTime;
}

// A status as failure messages show it.
inline std::string describe(const ServiceStatus& status) {
  return "state " + std::to_string(status.currentState) + ", exit code " + std::to_string(status.win32ExitCode) +
         ", pid " + std::to_string(status.processId) + ", controls " + std::to_string(status.controlsAccepted);
}

// Polls `done` until it holds or ten seconds passed (a real process is waited for).
template <typename Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs a program with arguments (no shell), stdout captured, WINSYS_MACHINE set.
inline ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& machineDir, bool plainUser = false) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("WINSYS_MACHINE", machineDir.c_str(), 1);
    if (plainUser) ::setenv("WINSYS_PLAIN_USER", "1", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ToolResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

class ServiceMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { makeMachine(OsPreset::W2k); }

  void makeMachine(OsPreset os) {
    machineDir_ = temp_.path() / "m";
    InitOptions options;
    options.os = os;
    std::string error;
    machine_ = Machine::create(machineDir_, options, &error);
    ASSERT_TRUE(machine_) << error;
  }

  void TearDown() override {
    if (!machine_ || !fs::exists(machineDir_)) return;
    const WatchedProcess manager = watchProcess(managerPid());
    EXPECT_EQ(stopMachine(*machine_), ERROR_SUCCESS);
    if (manager.pid > 0) {
      EXPECT_TRUE(eventually([&] { return processGone(manager); })) << "the manager outlived its stop";
    }
    for (const WatchedProcess& process : servicePids_)
      EXPECT_TRUE(eventually([&] { return processGone(process); }))
          << "service process " << process.pid << " outlived the stop";
  }

  // The manager's pid from its lock file; 0 when none runs.
  pid_t managerPid() {
    com::UniqueFd probe;
    if (!services::connectToManager(*machine_, &probe)) return 0;
    std::ifstream lock(services::managerLockPath(*machine_));
    pid_t pid = 0;
    lock >> pid;
    return pid;
  }

  void setPipeTimeout(std::uint32_t ms) {
    HKEY raw = 0;
    ASSERT_EQ(machine_->registry().createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control",
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw),
              ERROR_SUCCESS);
    RegKey key(machine_->registry(), raw);
    ASSERT_EQ(machine_->registry().setValue(key.get(), "ServicesPipeTimeout", REG_DWORD, regDword(ms)),
              ERROR_SUCCESS);
  }

  std::unique_ptr<ServiceManager> openManager(std::uint32_t access = SC_MANAGER_ALL_ACCESS) {
    Win32Error rc = ERROR_SUCCESS;
    auto manager = ServiceManager::open(*machine_, access, &rc);
    EXPECT_EQ(rc, ERROR_SUCCESS);
    return manager;
  }

  static ServiceConfig testServiceConfig(const std::string& mode = "",
                                         std::uint32_t startType = SERVICE_DEMAND_START) {
    ServiceConfig config;
    config.serviceType = SERVICE_WIN32_OWN_PROCESS;
    config.startType = startType;
    config.binaryPathName = std::string(TEST_SERVICE_PATH) + (mode.empty() ? "" : " " + mode);
    return config;
  }

  std::unique_ptr<Service> createTestService(ServiceManager& manager, const std::string& name,
                                             const std::string& mode = "",
                                             std::uint32_t startType = SERVICE_DEMAND_START) {
    Win32Error rc = ERROR_SUCCESS;
    auto service = manager.createService(name, SERVICE_ALL_ACCESS, testServiceConfig(mode, startType), &rc);
    EXPECT_EQ(rc, ERROR_SUCCESS);
    return service;
  }

  bool reachesState(Service& service, std::uint32_t state, ServiceStatus* last = nullptr) {
    ServiceStatus status;
    const bool reached = eventually([&] { return service.queryStatus(&status) == ERROR_SUCCESS && status.currentState == state; });
    if (last) *last = status;
    if (status.processId) servicePids_.push_back(watchProcess(static_cast<pid_t>(status.processId)));
    return reached;
  }

  ToolResult sc(const std::vector<std::string>& args, bool plainUser = false) {
    return runTool(SC_TOOL_PATH, args, machineDir_, plainUser);
  }

  halvane::test::TempDir temp_{"scm"};
  fs::path machineDir_;
  std::unique_ptr<Machine> machine_;
  std::vector<WatchedProcess> servicePids_;
};

}  // namespace scm_test
