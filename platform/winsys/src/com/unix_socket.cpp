/*
 * Builds socket addresses and closes owned descriptors; the address of a long path works only
 * while the UnixAddress holding its directory descriptor lives.
 */
#include "unix_socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace winsys::com {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace detail {

bool makeUnixAddress(const std::filesystem::path& path, UnixAddress* out) {
  out->address = sockaddr_un{};
  out->address.sun_family = AF_UNIX;
  std::string text = path.string();
  // The >= keeps room for the terminating NUL: with Linux's 108-byte sun_path, 107 characters
  // still fit.
  if (text.size() >= sizeof out->address.sun_path) {
    const int dir = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // Owned by out from here on, so the ENAMETOOLONG return below does not leak it.
    out->directory.reset(dir);
    text = "/proc/self/fd/" + std::to_string(dir) + "/" + path.filename().string();
    if (text.size() >= sizeof out->address.sun_path) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  std::memcpy(out->address.sun_path, text.c_str(), text.size() + 1);
  out->length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
  return true;
}

}  // namespace detail
}  // namespace winsys::com
