// The network drives of the user's session. A connection belongs to the
// session, not to the process that made it: the session's record lists the
// letter (no secret), the user's keyring keeps the credential, and every
// process of the user that resolves a name on the letter joins the
// connection itself, once, with that credential.
#pragma once

#include <memory>
#include <string>

#include "netdrive/credential_keyring.h"
#include "winsys/file_backend.h"
#include "winsys/network_drives.h"

namespace winsys::netdrive {

// Records `letter` as connected to `credential.remotePath` and keeps the
// credential; the key's serial, or 0 with `why` set and nothing kept.
KeySerial keepSessionConnection(const Machine& machine, char letter, const SessionCredential& credential,
                                std::string* why);

// Whether the session has `letter` connected: its key is in the keyring and
// the record lists it.
bool sessionHasConnection(const Machine& machine, char letter);

// Joins the session's connection of `letter`, whose key is `serial`: the
// share's back end, or null with `why` (the key or the record is gone, or
// the server no longer takes the credential).
std::shared_ptr<FileBackend> joinSessionConnection(const Machine& machine, char letter, KeySerial serial,
                                                   std::string* why);

// Revokes the letter's key and drops it from the record.
void endSessionConnection(const Machine& machine, char letter);

// The session's end (log-off, restart, shut down): every key of the
// machine's letters revoked, the record's connections cleared and the
// letters of shares removed from the drive table.
void endSessionConnections(Machine& machine);

}  // namespace winsys::netdrive
