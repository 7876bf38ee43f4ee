// How the manager comes up: its lock, its socket, its watch on the machine
// folder; and the winsys-scm program around it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "com/unix_socket.h"
#include "services/manager_server.h"
#include "services/protocol.h"
#include "winsys/pci_bus.h"
#include "winsys/services.h"

namespace winsys::services {

namespace fs = std::filesystem;

fs::path managerDirectory(const Machine& machine) { return machine.stateDir() / "scm"; }
fs::path managerSocketPath(const Machine& machine) { return managerDirectory(machine) / "scm.sock"; }
fs::path managerLockPath(const Machine& machine) { return managerDirectory(machine) / "manager.lock"; }
fs::path managerLogPath(const Machine& machine) { return managerDirectory(machine) / "manager.log"; }

ManagerServer::ManagerServer(std::unique_ptr<Machine> machine)
    : machine_(std::move(machine)), database_(machine_->registry()) {}

ManagerServer::~ManagerServer() = default;

std::unique_ptr<ManagerServer> ManagerServer::create(std::unique_ptr<Machine> machine, Win32Error* rc,
                                                     std::string* error) {
  *rc = ERROR_SUCCESS;
  std::unique_ptr<ManagerServer> server(new ManagerServer(std::move(machine)));
  const Machine& m = *server->machine_;
  std::error_code ec;
  fs::create_directories(managerDirectory(m), ec);
  if (ec) {
    *rc = ERROR_ACCESS_DENIED;
    *error = "cannot create " + managerDirectory(m).string() + ": " + ec.message();
    return nullptr;
  }

  server->lock_.reset(::open(managerLockPath(m).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!server->lock_) {
    *rc = ERROR_ACCESS_DENIED;
    *error = "cannot open " + managerLockPath(m).string() + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(server->lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    *rc = ERROR_ALREADY_EXISTS;
    *error = "another manager serves this machine";
    return nullptr;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(server->lock_.get(), 0) == 0) (void)::pwrite(server->lock_.get(), pid.data(), pid.size(), 0);

  // The lock is ours, so a socket file left there is a dead manager's.
  const fs::path socketPath = managerSocketPath(m);
  ::unlink(socketPath.c_str());
  com::detail::UnixAddress address;
  server->listener_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!server->listener_ || !com::detail::makeUnixAddress(socketPath, &address) ||
      ::bind(server->listener_.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
      ::listen(server->listener_.get(), 64) != 0) {
    *rc = ERROR_ACCESS_DENIED;
    *error = "cannot listen on " + socketPath.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // Every account of the machine may connect; the manager decides by the
  // caller's credentials what it may do. The machine folder's own
  // permissions still decide who reaches the socket at all.
  ::chmod(socketPath.c_str(), 0666);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  server->childSignals_.reset(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));

  server->folderWatch_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!server->folderWatch_ ||
      ::inotify_add_watch(server->folderWatch_.get(), m.dir().c_str(),
                          IN_DELETE_SELF | IN_MOVE_SELF | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    *rc = ERROR_ACCESS_DENIED;
    *error = "cannot watch " + m.dir().string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return server;
}

namespace {

int usage(const char* message) {
  std::fprintf(stderr, "winsys-scm: %s\nusage: winsys-scm --machine DIR [--ready-fd N]\n", message);
  return 2;
}

}  // namespace

int runManagerProgram(int argc, char** argv) {
  std::optional<fs::path> dir;
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::puts(
          "usage: winsys-scm --machine DIR [--ready-fd N]\n"
          "The service control manager of one machine. Tools start it on first use;\n"
          "`winsys stop` ends it. It serves DIR/state/scm/scm.sock and logs to\n"
          "DIR/state/scm/manager.log.");
      return 0;
    }
    if (arg == "--machine" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--ready-fd" && i + 1 < argc) {
      readyFd = std::atoi(argv[++i]);
    } else {
      return usage(("unexpected argument '" + std::string(arg) + "'").c_str());
    }
  }
  if (!dir) return usage("--machine DIR is needed");
  ::signal(SIGPIPE, SIG_IGN);
  // The manager keeps no folder busy: the machine's folder may be deleted under it.
  (void)::chdir("/");
  // The manager works with the rights of the account that started it; a
  // plain-user request of that process does not bind the manager, which
  // checks every caller itself.
  ::unsetenv("WINSYS_PLAIN_USER");

  std::string error;
  auto machine = Machine::open(*dir, &error);
  if (!machine) {
    std::fprintf(stderr, "winsys-scm: %s\n", error.c_str());
    return 1;
  }
  if (!machine->isNtFamily()) {
    std::fprintf(stderr, "winsys-scm: %s is a Windows 95-family machine: it has no service control manager\n",
                 dir->c_str());
    return 1;
  }
  // Every service will run as this process's user: on a shared machine
  // that must be one of its administrators.
  if (const std::string refusal = serviceManagerStartRefusal(*machine, static_cast<std::uint32_t>(::getuid()));
      !refusal.empty()) {
    std::fprintf(stderr, "winsys-scm: %s\n", refusal.c_str());
    return 1;
  }
  // The machine starts: its hardware tree follows the bus as it is now (a
  // rebuild writes only what changed, so a manager that loses the race for
  // the lock below has done no harm).
  std::string treeError;
  if (rebuildPciHardwareTree(*machine, &treeError) != ERROR_SUCCESS)
    std::fprintf(stderr, "winsys-scm: the hardware tree was not rebuilt: %s\n", treeError.c_str());
  Win32Error rc = ERROR_SUCCESS;
  auto server = ManagerServer::create(std::move(machine), &rc, &error);
  if (!server) {
    std::fprintf(stderr, "winsys-scm: %s\n", error.c_str());
    return rc == ERROR_ALREADY_EXISTS ? 0 : 1;
  }
  // The automatic services are launched (start pending) before the starter
  // hears that the machine runs.
  server->startAutomaticServices();
  if (readyFd >= 0) {
    const char ready = 'R';
    (void)::write(readyFd, &ready, 1);
    ::close(readyFd);
  }
  return server->run();
}

}  // namespace winsys::services
