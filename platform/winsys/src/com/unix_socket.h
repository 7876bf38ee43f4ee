// Unix domain socket addresses for paths of any length: a path longer than
// sun_path is reached through /proc/self/fd/<dir> of its opened directory.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>

#include "winsys/com.h"

namespace winsys::com::detail {

struct UnixAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  UniqueFd directory;  // keeps the /proc/self/fd path valid while in use
};

// false (errno set) when the path cannot be expressed.
bool makeUnixAddress(const std::filesystem::path& path, UnixAddress* out);

}  // namespace winsys::com::detail
