// A real Samba file server for the network-drive tests: smbd with a private
// configuration, state, lock, cache and private (passdb) folders in a temp
// folder, the test's user with a password in its private passdb, and two
// shares of one folder: "data" for that user only, and "public", which a
// user the server does not know reaches as its guest without a password
// (for connections a server takes without one). It runs in the second namespace of a NamespacePair on
// the standard port; the test process joins the first namespace
// (joinClientSide), so that it reaches the server as a client on another
// machine would. One server per test binary: start it in SetUpTestSuite.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "namespace_pair.h"

namespace halvane::test {

class SambaServer {
 public:
  static constexpr const char* kShare = "data";
  static constexpr const char* kPublicShare = "public";
  static constexpr const char* kGuestUser = "visitor";  // unknown to the server: its guest
  static constexpr const char* kPassword = "Sm8-Secret!pw";  // distinctive, to be searched for

  // `root` holds everything of the server; `subnet` picks 10.N.0.0/24.
  SambaServer(std::filesystem::path root, int subnet) : root_(std::move(root)) {
    if (::access("/usr/sbin/smbd", X_OK) != 0 || ::access("/usr/bin/smbpasswd", X_OK) != 0) {
      reason_ = "smbd or smbpasswd is not installed (Debian: samba)";
      return;
    }
    if (::geteuid() != 0) {
      reason_ = "the Samba tests need root: they create network namespaces and start smbd";
      return;
    }
    namespaces_ = std::make_unique<NamespacePair>("smbt", subnet);
    if (!namespaces_->ready()) {
      reason_ = namespaces_->reason();
      return;
    }
    address_ = "10." + std::to_string(subnet) + ".0.2";
    user_ = currentUserName();
    for (const char* dir : {"share", "state", "lock", "private", "cache", "pid", "ncalrpc", "log"})
      std::filesystem::create_directories(root_ / dir);
    writeConfig();
    if (!setPassword(user_, kPassword)) {
      reason_ = "smbpasswd cannot add the test users to the private passdb";
      return;
    }
    if (!joinClientSide()) return;
    start();
  }
  ~SambaServer() { stop(); }
  SambaServer(const SambaServer&) = delete;
  SambaServer& operator=(const SambaServer&) = delete;

  bool ready() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& address() const { return address_; }
  const std::string& user() const { return user_; }
  std::filesystem::path shareDir() const { return root_ / "share"; }
  std::string uncShare(const std::string& server, const std::string& share = kShare) const {
    return "\\\\" + server + "\\" + share;
  }

  // Starts smbd and waits until it takes connections.
  void start() {
    if (pid_ > 0) return;
    const std::string config = (root_ / "smb.conf").string();
    const std::string log = (root_ / "log" / "smbd.out").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execl("/usr/sbin/ip", "ip", "netns", "exec", namespaces_->b().c_str(), "/usr/sbin/smbd", "-F",
              "--no-process-group", "-s", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) {
      reason_ = "cannot start smbd";
      return;
    }
    ::setpgid(pid_, pid_);
    if (!waitUntilListening()) reason_ = "smbd did not take connections (see " + log + ")";
  }

  // Stops smbd and every connection process it made.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::kill(-pid_, SIGKILL);  // connection processes that outlived their parent
    pid_ = -1;
  }

  // Sets the password the server takes for `user` (a test changes it to see
  // a connection that the server no longer takes).
  bool setPassword(const std::string& user, const std::string& password) {
    const std::string config = (root_ / "smb.conf").string();
    const std::string command = "printf '%s\\n%s\\n' '" + password + "' '" + password + "' | smbpasswd -c " +
                                config + " -s -a " + user;
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

 private:
  static std::string currentUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "root";
  }

  void writeConfig() {
    const std::string r = root_.string();
    std::ofstream out(root_ / "smb.conf");
    out << "[global]\n"
        << "  workgroup = TESTGROUP\n"
        << "  server role = standalone server\n"
        << "  bind interfaces only = yes\n"
        << "  interfaces = " << address_ << "\n"
        << "  smb ports = 445\n"
        << "  passdb backend = tdbsam:" << r << "/private/passdb.tdb\n"
        << "  state directory = " << r << "/state\n"
        << "  lock directory = " << r << "/lock\n"
        << "  private dir = " << r << "/private\n"
        << "  cache directory = " << r << "/cache\n"
        << "  pid directory = " << r << "/pid\n"
        << "  ncalrpc dir = " << r << "/ncalrpc\n"
        << "  log file = " << r << "/log/smbd.log\n"
        << "  disable netbios = yes\n"
        << "  load printers = no\n"
        << "  printcap name = /dev/null\n"
        << "  disable spoolss = yes\n"
        << "  map to guest = bad user\n"
        << "  server min protocol = SMB2\n"
        << "[" << kShare << "]\n"
        << "  path = " << r << "/share\n"
        << "  read only = no\n"
        << "  force user = root\n"
        << "  valid users = " << user_ << "\n"
        << "[" << kPublicShare << "]\n"
        << "  path = " << r << "/share\n"
        << "  read only = no\n"
        << "  force user = root\n"
        << "  guest ok = yes\n";
  }

  // The test process becomes the client machine: it joins the first namespace.
  bool joinClientSide() {
    const std::string path = "/run/netns/" + namespaces_->a();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      reason_ = "cannot join the client's network namespace " + path;
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    return true;
  }

  // Waiting for another process to be ready, not for a timer of ours.
  bool waitUntilListening() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in server{};
      server.sin_family = AF_INET;
      server.sin_port = htons(445);
      ::inet_pton(AF_INET, address_.c_str(), &server.sin_addr);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
      ::close(fd);
      if (up) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::filesystem::path root_;
  std::unique_ptr<NamespacePair> namespaces_;
  std::string address_, user_, reason_;
  pid_t pid_ = -1;
};

}  // namespace halvane::test
