// The SMB client module (winsys-smb.so): a file back end on a share of an
// SMB file server, over libsmbclient. It is a module of its own, loaded the
// first time a program connects a network drive, so that programs that never
// do (most of them, most of the time) do not load the SMB client's many
// libraries at start.
//
// The module and winsys are built from this one header; kSmbEntry names the
// module's entry point and the version of this interface.
#pragma once

#include <memory>
#include <string>

#include "winsys/errors.h"
#include "winsys/file_backend.h"

namespace winsys::netdrive {

// What a session needs. The password is held by the session in memory only,
// for the connection's own re-authentication, and wiped when it ends.
struct SmbLogon {
  std::string address;   // the server's numeric address (IPv4 or IPv6), resolved before
  std::string server;    // the name it was given by, for messages
  std::string share;
  std::string domain;    // may be empty
  std::string user;      // may be empty: the server's guest
  std::string password;  // may be empty
  int timeoutMilliseconds = 15000;
};

// Opens a session on the share and checks it by listing the share's root:
// ERROR_SUCCESS and the back end, or why not (network_drives.h codes:
// ERROR_BAD_NETPATH for a server that does not answer, ERROR_BAD_NET_NAME for
// a share it does not have, ERROR_LOGON_FAILURE for a user or password it
// does not accept). `detail` receives the client's own words.
using SmbConnectFunction = Win32Error (*)(const SmbLogon& logon, std::shared_ptr<FileBackend>& files,
                                          std::string& detail);

inline constexpr const char* kSmbEntry = "winsys_smb_connect_v1";

// Loads the module from the tools directory and connects through it; a
// module that cannot be loaded is ERROR_NOT_SUPPORTED with `detail` saying why.
Win32Error connectSmbShare(const SmbLogon& logon, std::shared_ptr<FileBackend>& files, std::string& detail);

}  // namespace winsys::netdrive
