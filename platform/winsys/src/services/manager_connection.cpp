#include "services/manager_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "com/unix_socket.h"
#include "services/protocol.h"
#include "winsys/services.h"

extern char** environ;

namespace winsys::services {

namespace {

namespace fs = std::filesystem;

// How long a client waits for a manager to come up: it opens the machine
// and takes its lock; one that is just ending may hold the lock a while.
constexpr auto kStartWait = std::chrono::seconds(15);

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// Starts the manager detached (its own session, not this process's child
// once started) and waits until it says it serves or ends. true when it serves.
bool spawnManager(const Machine& machine, const fs::path& program, std::chrono::steady_clock::time_point until) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  std::error_code ec;
  fs::create_directories(managerDirectory(machine), ec);
  const std::string logPath = managerLogPath(machine).string();
  std::vector<std::string> args{program.string(), "--machine", machine.dir().string(), "--ready-fd", "3"};
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name == kChannelFdVariable || name == kServiceNameVariable) continue;
    env.emplace_back(text);
  }
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (child == 0) {
    // Async-signal-safe calls only: this process may have threads.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(log >= 0 ? log : null, 2);
    ::dup2(ready[1], 3);
    ::close_range(4, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool serves = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{ready[0], POLLIN, 0};
    const int n = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char byte;
    serves = ::read(ready[0], &byte, 1) == 1;
    break;
  }
  ::close(ready[0]);
  return serves;
}

}  // namespace

bool connectToManager(const Machine& machine, com::UniqueFd* connection) {
  com::detail::UnixAddress address;
  if (!com::detail::makeUnixAddress(managerSocketPath(machine), &address)) return false;
  com::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) return false;
  *connection = std::move(fd);
  return true;
}

Win32Error connectOrStartManager(const Machine& machine, com::UniqueFd* connection, std::string* error) {
  if (connectToManager(machine, connection)) return ERROR_SUCCESS;
  // The manager refuses such a start itself; asking first spares the wait.
  if (std::string refusal = serviceManagerStartRefusal(machine, static_cast<std::uint32_t>(::getuid()));
      !refusal.empty()) {
    if (error) *error = std::move(refusal);
    return ERROR_ACCESS_DENIED;
  }
  const fs::path program = toolsDirectory() / kManagerProgram;
  if (::access(program.c_str(), X_OK) != 0) {
    if (error) *error = "the service control manager's program " + program.string() + " is missing";
    return ERROR_FILE_NOT_FOUND;
  }
  const auto until = std::chrono::steady_clock::now() + kStartWait;
  auto nextSpawn = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    if (std::chrono::steady_clock::now() >= nextSpawn) {
      // A manager that found another holding the lock ends at once; the
      // holder is either coming up (its socket appears) or ending (its lock
      // goes), so connecting is retried and a new manager tried again later.
      if (spawnManager(machine, program, until) && connectToManager(machine, connection)) return ERROR_SUCCESS;
      nextSpawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    }
    if (connectToManager(machine, connection)) return ERROR_SUCCESS;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (error)
    *error = "the service control manager of " + machine.dir().string() + " did not come up (see " +
             managerLogPath(machine).string() + ")";
  return ERROR_RPC_SERVER_UNAVAILABLE;
}

std::optional<std::vector<std::uint8_t>> callManager(int connection, const WireWriter& request) {
  if (!sendMessage(connection, request.bytes())) return std::nullopt;
  return receiveMessage(connection);
}

}  // namespace winsys::services
