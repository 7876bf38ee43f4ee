// Who can reach the local socket at all. The socket starts closed to all
// but the machine's owner and administrators' group (listenLocalServer);
// when the AppID names an explicit AccessPermission the service opens it to
// every local user, because then the service's own admission of each caller
// (by its SO_PEERCRED uid) decides, and a plain account granted the right
// must be able to connect.
#pragma once

#include <filesystem>
#include <string>

namespace broltctl {

// Lets other users through the socket's folder (search only, no listing)
// and connect to the socket. False and `error` when a mode cannot be set.
bool openLocalSocketToAllUsers(const std::filesystem::path& socket, std::string* error);

}  // namespace broltctl
