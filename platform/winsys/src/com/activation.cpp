// Activation: connecting a client to a class's server, locally (starting the
// registered server when none runs) or on another machine over TCP.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "unix_socket.h"
#include "winsys/com_launch_report.h"
#include "winsys/machine.h"
#include "winsys/registry.h"

extern char** environ;

namespace winsys::com {

namespace detail {
bool serverLockHeld(const std::filesystem::path& socketPath);
}

namespace {

using Clock = std::chrono::steady_clock;

// Connects to the class's socket; an empty descriptor when nobody accepts.
UniqueFd connectUnix(const std::filesystem::path& path, int* savedErrno) {
  detail::UnixAddress address;
  if (!detail::makeUnixAddress(path, &address)) {
    *savedErrno = errno;
    return {};
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    *savedErrno = errno;
    return {};
  }
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    *savedErrno = errno;
    return {};
  }
  return fd;
}

}  // namespace

HRESULT connectRunningServer(const Machine& machine, const GUID& clsid, UniqueFd* connection) {
  int why = 0;
  UniqueFd fd = connectUnix(localServerSocketPath(machine, clsid), &why);
  if (!fd) return why == EACCES || why == EPERM ? E_ACCESSDENIED : RPC_S_SERVER_UNAVAILABLE;
  *connection = std::move(fd);
  return S_OK;
}

namespace {

// Starts the server detached from this process (it outlives the client and
// is never this process's zombie). The returned descriptor is the read end of
// a "lifeline" pipe whose write end only the server holds: it reports end of
// file when the server has exited (or could not be executed).
UniqueFd startServer(const Machine& machine, const std::filesystem::path& program,
                     const std::vector<std::string>& arguments, std::string* error) {
  // Everything the child needs is prepared before fork.
  std::vector<std::string> argvStrings;
  argvStrings.push_back(program.string());
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  argvStrings.push_back("-Embedding");
  std::vector<char*> argv;
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "WINSYS_MACHINE=", 15) != 0 &&
        std::strncmp(*e, kActivationReportVariable, std::strlen(kActivationReportVariable)) != 0)
      envStrings.emplace_back(*e);
  envStrings.push_back("WINSYS_MACHINE=" + machine.dir().string());
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return {};
  }
  // The server may report through its end why it will not serve.
  std::string reportVariable = std::string(kActivationReportVariable) + "=" + std::to_string(lifeline[1]);
  envp.insert(envp.end() - 1, reportVariable.data());
  const pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = std::string("fork: ") + std::strerror(errno);
    ::close(lifeline[0]);
    ::close(lifeline[1]);
    return {};
  }
  if (child == 0) {
    ::setsid();
    const pid_t server = ::fork();
    if (server != 0) ::_exit(server < 0 ? 1 : 0);
    ::close(lifeline[0]);
    ::fcntl(lifeline[1], F_SETFD, 0);  // the server keeps the write end through exec
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      ::dup2(devnull, STDIN_FILENO);
      if (devnull != STDIN_FILENO) ::close(devnull);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(lifeline[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return UniqueFd(lifeline[0]);
}

}  // namespace

HRESULT activateLocalServer(Machine& machine, const GUID& clsid, const ActivationOptions& options,
                            UniqueFd* connection, std::string* error) {
  auto fail = [&](HRESULT hr, std::string what) {
    if (error) *error = std::move(what);
    return hr;
  };
  ClassRegistration registration;
  if (lookupClass(machine.registry(), clsid, &registration) != S_OK)
    return fail(REGDB_E_CLASSNOTREG, "class " + formatGuid(clsid) + " is not registered (no LocalServer32)");

  const std::filesystem::path socketPath = localServerSocketPath(machine, clsid);
  int connectErrno = 0;
  if (UniqueFd fd = connectUnix(socketPath, &connectErrno)) {
    *connection = std::move(fd);
    return S_OK;
  }
  // The socket or its folder is closed to this caller: a server started for
  // it could not serve it either.
  if (connectErrno == EACCES || connectErrno == EPERM)
    return fail(E_ACCESSDENIED, "no access to " + socketPath.string() + ": " + std::strerror(connectErrno) +
                                    " (only the machine's administrators may call this server)");

  std::vector<std::string> arguments;
  const auto program = resolveServerProgram(machine, registration.localServerCommand, &arguments);
  if (!program)
    return fail(CO_E_BAD_PATH, "server program of \"" + registration.localServerCommand + "\" not found");

  std::string startError;
  UniqueFd lifeline = startServer(machine, *program, arguments, &startError);
  if (!lifeline) return fail(CO_E_SERVER_EXEC_FAILURE, "cannot start " + program->string() + ": " + startError);

  const auto deadline = Clock::now() + options.startTimeout;
  bool serverGone = false;
  for (;;) {
    if (UniqueFd fd = connectUnix(socketPath, &connectErrno)) {
      *connection = std::move(fd);
      return S_OK;
    }
    // Our server has gone: another copy may have won the race to serve the
    // class (it holds the lock while it starts); otherwise nobody will come.
    if (serverGone && !detail::serverLockHeld(socketPath))
      return fail(CO_E_SERVER_EXEC_FAILURE, program->string() + " exited without accepting connections");
    const auto now = Clock::now();
    if (now >= deadline)
      return fail(CO_E_SERVER_EXEC_FAILURE, program->string() + " did not accept connections in time");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd watch{lifeline.get(), POLLIN, 0};
    const int wait = static_cast<int>(std::min<long long>(left, 20));
    if (!serverGone && ::poll(&watch, 1, wait) > 0) {
      // Four bytes: the server's refusal (reportActivationRefusal). End of
      // file: the last holder of the write end has exited.
      std::uint8_t report[4];
      std::size_t got = 0;
      for (ssize_t n; got < sizeof report && (n = ::read(lifeline.get(), report + got, sizeof report - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got == sizeof report) {
        const auto hr = static_cast<HRESULT>(report[0] | report[1] << 8 | report[2] << 16 |
                                             static_cast<std::uint32_t>(report[3]) << 24);
        if (failed(hr)) return fail(hr, program->string() + " refused to serve this caller");
      }
      serverGone = true;
    } else if (serverGone) {
      ::poll(nullptr, 0, wait);
    }
  }
}

HRESULT connectRemoteServer(std::string_view host, std::uint16_t port, const ActivationOptions& options,
                            UniqueFd* connection, std::string* error) {
  auto fail = [&](HRESULT hr, std::string what) {
    if (error) *error = std::move(what);
    return hr;
  };
  if (host.empty()) return fail(E_INVALIDARG, "empty machine name");
  const std::string hostText(host);
  if (hostText.find('\0') != std::string::npos) return fail(E_INVALIDARG, "machine name contains a NUL");

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(hostText.c_str(), service.c_str(), &hints, &found); rc != 0)
    return fail(RPC_S_SERVER_UNAVAILABLE, "cannot resolve " + hostText + ": " + ::gai_strerror(rc));

  std::string lastError = "no IPv4 address";
  HRESULT result = RPC_S_SERVER_UNAVAILABLE;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (!fd) {
      lastError = std::strerror(errno);
      continue;
    }
    int rc = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd watch{fd.get(), POLLOUT, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(options.connectTimeout.count()));
      int soError = ETIMEDOUT;
      socklen_t len = sizeof soError;
      if (ready > 0) ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &len);
      rc = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (rc != 0) {
      lastError = std::strerror(errno);
      continue;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    *connection = std::move(fd);
    result = S_OK;
    break;
  }
  ::freeaddrinfo(found);
  if (result != S_OK)
    return fail(RPC_S_SERVER_UNAVAILABLE, "cannot connect to " + hostText + ":" + service + ": " + lastError);
  return S_OK;
}

}  // namespace winsys::com
