// The server's side of local activation: one listening Unix domain socket per
// class in the machine's state, guarded by a lock file so that two copies of
// a server never serve one class.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "unix_socket.h"
#include "winsys/machine.h"

namespace winsys::com {

namespace {
std::filesystem::path lockPathFor(const std::filesystem::path& socketPath) {
  std::filesystem::path lock = socketPath;
  lock.replace_extension(".lock");
  return lock;
}
}  // namespace

std::filesystem::path localServerSocketPath(const Machine& machine, const GUID& clsid) {
  return machine.stateDir() / "com" / (formatGuid(clsid) + ".sock");
}

Win32Error listenLocalServer(const Machine& machine, const GUID& clsid, UniqueFd* listener, UniqueFd* lock,
                             std::string* error, std::chrono::milliseconds lockWait) {
  auto fail = [&](Win32Error code, const std::string& what) {
    if (error) *error = what;
    return code;
  };
  const std::filesystem::path socketPath = localServerSocketPath(machine, clsid);
  std::error_code ec;
  std::filesystem::create_directories(socketPath.parent_path(), ec);
  if (ec) return fail(ERROR_PATH_NOT_FOUND, "cannot create " + socketPath.parent_path().string() + ": " + ec.message());

  const std::filesystem::path lockPath = lockPathFor(socketPath);
  UniqueFd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lockFd) return fail(ERROR_ACCESS_DENIED, "cannot open " + lockPath.string() + ": " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  while (::flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK)
      return fail(ERROR_ACCESS_DENIED, "cannot lock " + lockPath.string() + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(ERROR_ALREADY_EXISTS, "another server already serves " + formatGuid(clsid));
    ::poll(nullptr, 0, 20);
  }

  // Holding the lock, any socket file left is a dead server's.
  ::unlink(socketPath.c_str());
  detail::UnixAddress address;
  if (!detail::makeUnixAddress(socketPath, &address))
    return fail(ERROR_BAD_PATHNAME, "cannot address " + socketPath.string() + ": " + std::strerror(errno));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(ERROR_NOT_ENOUGH_MEMORY, std::string("socket: ") + std::strerror(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0)
    return fail(ERROR_ACCESS_DENIED, "cannot bind " + socketPath.string() + ": " + std::strerror(errno));
  if (::listen(fd.get(), 64) != 0)
    return fail(ERROR_ACCESS_DENIED, "cannot listen on " + socketPath.string() + ": " + std::strerror(errno));
  *listener = std::move(fd);
  *lock = std::move(lockFd);
  return ERROR_SUCCESS;
}

namespace detail {
// Whether some live process holds the class's server lock (a server that is
// serving or still starting).
bool serverLockHeld(const std::filesystem::path& socketPath) {
  UniqueFd fd(::open(lockPathFor(socketPath).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd.get(), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}
}  // namespace detail

}  // namespace winsys::com
