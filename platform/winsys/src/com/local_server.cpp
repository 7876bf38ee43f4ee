// The server's side of local activation: one listening Unix domain socket per
// class in the machine's state, guarded by a lock file so that two copies of
// a server never serve one class.
//
// Who can reach the socket is set explicitly, whatever the umask: the folder
// <state>/com is 0700 and the socket and lock 0600, owned by the machine's
// owner when the server runs as root; when the machine names an
// administrators' Linux group that exists, the folder, socket and lock belong
// to that group and get 0750, 0660 and 0660. The server still checks each
// caller's identity itself; these modes keep everyone else from connecting.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "unix_socket.h"
#include "winsys/machine.h"

namespace winsys::com {

namespace {
std::filesystem::path lockPathFor(const std::filesystem::path& socketPath) {
  std::filesystem::path lock = socketPath;
  lock.replace_extension(".lock");
  return lock;
}

constexpr uid_t kKeepOwner = static_cast<uid_t>(-1);
constexpr gid_t kKeepGroup = static_cast<gid_t>(-1);

// The owner and group the server's files get, and whether the group may use
// them.
struct FileAccess {
  uid_t owner = kKeepOwner;
  gid_t group = kKeepGroup;
  bool groupMayUse() const { return group != kKeepGroup; }
  mode_t folderMode() const { return groupMayUse() ? 0750 : 0700; }
  mode_t fileMode() const { return groupMayUse() ? 0660 : 0600; }
};

std::optional<gid_t> groupId(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::vector<char> buffer(65536);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return found->gr_gid;
}

// Gives the folder its owner, group and mode. The group is only used when
// the folder could be given to it: a process that is not a member cannot,
// and then the group gets no access at all rather than that of whatever
// group the folder had.
bool restrictFolder(int folder, const Machine& machine, FileAccess* access, std::string* error) {
  access->owner = ::geteuid() == 0 ? static_cast<uid_t>(machine.ownerUid()) : kKeepOwner;
  if (auto gid = groupId(machine.administratorsLinuxGroup())) {
    if (::fchown(folder, access->owner, *gid) == 0) access->group = *gid;
  }
  if (!access->groupMayUse() && access->owner != kKeepOwner && ::fchown(folder, access->owner, kKeepGroup) != 0) {
    *error = std::string("cannot give the folder to its owner: ") + std::strerror(errno);
    return false;
  }
  if (::fchmod(folder, access->folderMode()) != 0) {
    *error = std::string("cannot set the folder's mode: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool restrictFile(int fd, const FileAccess& access) {
  if ((access.owner != kKeepOwner || access.groupMayUse()) && ::fchown(fd, access.owner, access.group) != 0)
    return false;
  return ::fchmod(fd, access.fileMode()) == 0;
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

  const std::filesystem::path folderPath = socketPath.parent_path();
  UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return fail(ERROR_ACCESS_DENIED, "cannot open " + folderPath.string() + ": " + std::strerror(errno));
  FileAccess access;
  std::string why;
  if (!restrictFolder(folder.get(), machine, &access, &why))
    return fail(ERROR_ACCESS_DENIED, folderPath.string() + ": " + why);

  const std::filesystem::path lockPath = lockPathFor(socketPath);
  UniqueFd lockFd(::openat(folder.get(), lockPath.filename().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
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

  if (!restrictFile(lockFd.get(), access))
    return fail(ERROR_ACCESS_DENIED, "cannot restrict " + lockPath.string() + ": " + std::strerror(errno));

  // Holding the lock, any socket file left is a dead server's.
  ::unlink(socketPath.c_str());
  detail::UnixAddress address;
  if (!detail::makeUnixAddress(socketPath, &address))
    return fail(ERROR_BAD_PATHNAME, "cannot address " + socketPath.string() + ": " + std::strerror(errno));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(ERROR_NOT_ENOUGH_MEMORY, std::string("socket: ") + std::strerror(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0)
    return fail(ERROR_ACCESS_DENIED, "cannot bind " + socketPath.string() + ": " + std::strerror(errno));
  // The socket file is made with the umask's mode; nobody can connect before
  // listen, so its mode is set first.
  const std::string socketName = socketPath.filename().string();
  if (::fchmodat(folder.get(), socketName.c_str(), access.fileMode(), 0) != 0 ||
      ((access.owner != kKeepOwner || access.groupMayUse()) &&
       ::fchownat(folder.get(), socketName.c_str(), access.owner, access.group, AT_SYMLINK_NOFOLLOW) != 0)) {
    const int saved = errno;
    ::unlinkat(folder.get(), socketName.c_str(), 0);
    return fail(ERROR_ACCESS_DENIED, "cannot restrict " + socketPath.string() + ": " + std::strerror(saved));
  }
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
