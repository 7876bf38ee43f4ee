/*
 * Adds search permission on the socket's folder and then read and write on the socket, for group
 * and others; mode bits already set are kept.
 */
#include "local_socket_access.h"

namespace broltctl {

namespace fs = std::filesystem;

bool openLocalSocketToAllUsers(const fs::path& socket, std::string* error) {
  std::error_code ec;
  fs::permissions(socket.parent_path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add, ec);
  // If the folder's mode could not be changed, the socket's own mode is left alone.
  if (!ec)
    fs::permissions(socket,
                    fs::perms::group_read | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                    fs::perm_options::add, ec);
  if (ec) *error = "cannot open " + socket.string() + " to other users: " + ec.message();
  return !ec;
}

}  // namespace broltctl
