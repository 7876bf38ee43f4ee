// The real BroltCtl program in a test: a machine of its own, the program
// started on it, and a client that talks the wire protocol to its socket.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brolt/traffic_class_control.h"
#include "brolt/wire/protocol.h"
#include "brolt/wire/stream.h"
#include "winsys/com.h"
#include "winsys/machine.h"

namespace broltctl::testing {

namespace fs = std::filesystem;

// A fresh machine in a temporary directory, removed at the end.
class TempMachine {
 public:
  explicit TempMachine(const std::string& label, winsys::OsPreset os = winsys::OsPreset::W2k,
                       const std::string& administratorsLinuxGroup = {}) {
    root_ = fs::temp_directory_path() / ("broltctl-" + label + "-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    std::string error;
    winsys::InitOptions options;
    options.os = os;
    options.administratorsLinuxGroup = administratorsLinuxGroup;
    machine_ = winsys::Machine::create(root_ / "machine", options, &error);
    EXPECT_TRUE(machine_) << error;
  }
  ~TempMachine() {
    machine_.reset();
    fs::remove_all(root_);
  }
  winsys::Machine& machine() { return *machine_; }
  fs::path dir() const { return root_ / "machine"; }
  fs::path serviceHome() const { return machine_->stateDir() / "broltctl"; }
  void writeConfig(const std::string& text) {
    fs::create_directories(serviceHome());
    std::ofstream(serviceHome() / "broltctl.ini") << text;
  }
  std::string log() const {
    std::ifstream in(serviceHome() / "broltctl.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path socketPath() const {
    return winsys::com::localServerSocketPath(*machine_, brolt::CLSID_TrafficClassControl);
  }
  fs::path root() const { return root_; }
  // How often `text` occurs in the log.
  std::size_t logCount(const std::string& text) const {
    const std::string all = log();
    std::size_t count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
  }
  // Polls the log until `text` occurs `times` times (the service writes it
  // from its own threads); false after `limit`.
  bool waitForLog(const std::string& text, std::size_t times = 1,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (logCount(text) < times) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  fs::path root_;
  std::unique_ptr<winsys::Machine> machine_;
};

// Starts `program args...` (optionally behind a prefix such as
// `ip netns exec NAME`); stops it with SIGTERM when destroyed.
class ServiceProcess {
 public:
  ServiceProcess(const std::vector<std::string>& command) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~ServiceProcess() { stop(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  // SIGTERM and wait; the exit status (-1 when already reaped).
  int stop() {
    if (pid_ <= 0) return exitStatus_;
    kill(pid_, SIGTERM);
    return wait();
  }
  int wait() {
    if (pid_ <= 0) return exitStatus_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus_;
  }
  // Waits up to `limit` for the process to end on its own.
  bool waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool running() {
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM, VmSize); 0 when absent.
inline std::uint64_t procStatusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  return 0;
}

// Connects to a Unix socket; a path too long for sun_path is reached
// through a descriptor of its directory.
inline winsys::com::UniqueFd connectUnix(const fs::path& path) {
  winsys::com::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  winsys::com::UniqueFd dir;
  std::string name = path.string();
  sockaddr_un address{};
  if (name.size() >= sizeof address.sun_path) {
    dir = winsys::com::UniqueFd(open(path.parent_path().c_str(), O_PATH | O_CLOEXEC));
    name = "/proc/self/fd/" + std::to_string(dir.get()) + "/" + path.filename().string();
  }
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// Polls until the service accepts on its socket, or the process died, or
// the limit passed: the program starting up is outside the test's clock.
inline bool waitUntilServing(const fs::path& socket, ServiceProcess& process,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (connectUnix(socket)) return true;
    if (!process.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class WireClient {
 public:
  explicit WireClient(const fs::path& socket) : fd_(connectUnix(socket)) {}
  bool connected() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

  brolt::wire::Reply call(const brolt::wire::Request& request) {
    sendRaw(brolt::wire::encodeRequest(request));
    return receive();
  }
  void sendRaw(const std::vector<std::uint8_t>& bytes) {
    brolt::wire::WireError error;
    EXPECT_EQ(brolt::wire::writeFrame(fd_.get(), bytes, &error), brolt::wire::StreamStatus::Ok) << error.describe();
  }
  brolt::wire::Reply receive(brolt::wire::StreamStatus* status = nullptr) {
    brolt::wire::FrameHeader header;
    std::vector<std::uint8_t> payload;
    brolt::wire::WireError error;
    const auto got = brolt::wire::readFrame(fd_.get(), &header, &payload, &error);
    if (status) *status = got;
    brolt::wire::Reply reply = brolt::wire::ErrorReply{winsys::com::E_FAIL, "no reply: " + error.describe()};
    if (got == brolt::wire::StreamStatus::Ok) {
      EXPECT_TRUE(brolt::wire::decodeReply(header, payload, &reply, &error)) << error.describe();
    }
    return reply;
  }
  // True when the server has closed the connection: end of stream, or a
  // reset when it closed with part of our message still unread.
  bool closedByServer() {
    char byte;
    timeval limit{10, 0};
    setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const ssize_t got = recv(fd_.get(), &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
  }
  bool activate() {
    auto reply = call(brolt::wire::ActivateRequest{brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl});
    auto* activated = std::get_if<brolt::wire::ActivateReply>(&reply);
    return activated && activated->hresult == 0;
  }

 private:
  winsys::com::UniqueFd fd_;
};

}  // namespace broltctl::testing
