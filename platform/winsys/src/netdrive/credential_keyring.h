// The credentials of the session's network connections, kept by the kernel
// in the Linux user's keyring (@u) as `user` keys: every process of the
// user reaches them, no other user does, and they never touch a file.
//
// A key is described as "winsys-netdrive:<machine directory>:<letter>" and
// holds the share, the user name and the password, separated by NULs.
// Its permissions give the possessor and the user all they need and the
// group and others nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "winsys/errors.h"

namespace winsys {
class Machine;
}

namespace winsys::netdrive {

using KeySerial = std::int32_t;  // the kernel's id of a key; 0: none

struct SessionCredential {
  std::string remotePath;  // "\\server\share", the machine's code page
  std::string userName;    // as the connection was made ("DOMAIN\user" allowed)
  std::string password;    // wiped by the destructor
  SessionCredential() = default;
  SessionCredential(const SessionCredential&) = delete;
  SessionCredential& operator=(const SessionCredential&) = delete;
  SessionCredential(SessionCredential&&) = default;
  ~SessionCredential();
};

std::string credentialDescription(const Machine& machine, char letter);

// Stores the credential of `letter`, revoking one stored before, so that
// the new key has a new serial. The serial, or 0 with `why` set.
KeySerial storeCredential(const Machine& machine, char letter, const SessionCredential& credential,
                          std::string* why);
// The serial of the letter's key; 0 when there is none (or it was revoked).
KeySerial findCredential(const Machine& machine, char letter);
// The credential a key holds; nothing when it is gone or malformed.
std::optional<SessionCredential> readCredential(KeySerial serial);
// Revokes and unlinks the letter's key; nothing to do when there is none.
void revokeCredential(const Machine& machine, char letter);

}  // namespace winsys::netdrive
