/*
 * Ties a drive letter to the user's session through two stores that must agree: a credential in
 * the keyring and an entry in the session record. Keeping a connection writes the credential first
 * and the record second, taking the credential back if the record fails. Joining checks the
 * record, reads the credential by its serial and opens the share with it. Ending a connection
 * revokes the key before the record is changed.
 */
#include "netdrive/session_connections.h"

#include <algorithm>

#include "netdrive/share_session.h"
#include "session/session_record.h"
#include "winsys/machine.h"

namespace winsys::netdrive {
namespace {

bool recorded(const Machine& machine, char letter) {
  const session::SessionRecord record = session::readRecord(machine);
  return std::any_of(record.connections.begin(), record.connections.end(),
                     [letter](const SessionConnection& c) { return c.letter == letter; });
}

// A null remotePath means remove only. Otherwise the letter's old entry is erased first, so a
// letter appears at most once.
Win32Error setRecorded(const Machine& machine, char letter, const std::string* remotePath) {
  return session::updateRecord(machine, [&](session::SessionRecord& record) {
    std::erase_if(record.connections, [letter](const SessionConnection& c) { return c.letter == letter; });
    if (!remotePath) return;
    // Inserting before the first greater letter keeps the list sorted: with E and M recorded, H
    // goes in front of M; with nothing greater, it goes at the end.
    const auto at = std::find_if(record.connections.begin(), record.connections.end(),
                                 [letter](const SessionConnection& c) { return c.letter > letter; });
    record.connections.insert(at, SessionConnection{letter, *remotePath});
  });
}

}  // namespace

KeySerial keepSessionConnection(const Machine& machine, char letter, const SessionCredential& credential,
                                std::string* why) {
  const KeySerial serial = storeCredential(machine, letter, credential, why);
  if (serial == 0) return 0;
  if (const Win32Error written = setRecorded(machine, letter, &credential.remotePath); written != ERROR_SUCCESS) {
    // Without this the keyring would hold a credential for a letter that the record does not list.
    revokeCredential(machine, letter);
    if (why) *why = std::string("the session's record cannot be written: ") + win32ErrorText(written);
    return 0;
  }
  return serial;
}

bool sessionHasConnection(const Machine& machine, char letter) {
  return findCredential(machine, letter) != 0 && recorded(machine, letter);
}

std::shared_ptr<FileBackend> joinSessionConnection(const Machine& machine, char letter, KeySerial serial,
                                                   std::string* why) {
  // A key left in the keyring of a user whose session another user ended
  // (the record cleared) must not bring the connection back.
  if (!recorded(machine, letter)) {
    if (why) *why = "the session has no connection of it";
    return nullptr;
  }
  const std::optional<SessionCredential> credential = readCredential(serial);
  if (!credential) {
    if (why) *why = "the session's credential of it is gone";
    return nullptr;
  }
  std::shared_ptr<FileBackend> files;
  const NetworkResult opened =
      openShareSession(machine, credential->remotePath, credential->userName, credential->password, files);
  if (!opened.ok()) {
    if (why) *why = "the server no longer takes the connection: " + opened.reason;
    return nullptr;
  }
  return files;
}

void endSessionConnection(const Machine& machine, char letter) {
  revokeCredential(machine, letter);
  setRecorded(machine, letter, nullptr);
}

void endSessionConnections(Machine& machine) {
  // Every letter is tried, not just the recorded ones, so a key whose record entry is already gone
  // is revoked too.
  for (char letter = 'A'; letter <= 'Z'; ++letter) revokeCredential(machine, letter);
  session::updateRecord(machine, [](session::SessionRecord& record) { record.connections.clear(); });
  for (const Drive& drive : machine.drives()) {
    if (drive.type != DriveType::Remote || drive.remotePath.empty()) continue;
    machine.setRemoteFiles(drive.letter, nullptr);
    machine.removeDrive(drive.letter);
  }
}

}  // namespace winsys::netdrive
