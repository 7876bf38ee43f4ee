// Opening a session on a share: the server's address as the machine
// resolves it, the user and password in the server's character set, and
// the SMB module's check that the share answers.
#pragma once

#include <memory>
#include <string_view>

#include "winsys/file_backend.h"
#include "winsys/network_drives.h"

namespace winsys::netdrive {

// `userName` as the connection is made ("DOMAIN\user" allowed; not empty).
// On success `files` is the share's back end. The password's copies made on
// the way are wiped.
NetworkResult openShareSession(const Machine& machine, std::string_view remoteName, std::string_view userName,
                               std::string_view password, std::shared_ptr<FileBackend>& files);

}  // namespace winsys::netdrive
