// Connecting, disconnecting, listing and restoring network drives.
#include "winsys/network_drives.h"

#include <string.h>

#include <cctype>

#include "netdrive/remembered_connections.h"
#include "netdrive/session_connections.h"
#include "netdrive/share_session.h"
#include "winsys/machine.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

// Wipes a text that held a password, in a way the compiler keeps.
void wipe(std::string& text) {
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

NetworkResult failed(Win32Error error, std::string reason) { return {error, std::move(reason)}; }

// "Z", "Z:" (any case): the letter; nothing for anything else.
std::optional<char> driveLetterOf(std::string_view localName) {
  if (localName.empty() || localName.size() > 2 || !std::isalpha(static_cast<unsigned char>(localName[0])))
    return std::nullopt;
  if (localName.size() == 2 && localName[1] != ':') return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(localName[0])));
}

std::string driveName(char letter) { return std::string(1, letter) + ":"; }

// A drive connected to a share (a remote drive may also stand for a host
// folder, which is no connection of the network's).
bool isShareDrive(const Drive& drive) { return drive.type == DriveType::Remote && !drive.remotePath.empty(); }

// A letter that is a network drive without a connection in the session was
// left by an earlier session (or a connection that failed): a new
// connection may take it. One connected by any program of the session is
// taken.
bool letterIsFree(const Machine& machine, char letter) {
  const auto drive = machine.drive(letter);
  return !drive || (isShareDrive(*drive) && !netdrive::sessionHasConnection(machine, letter));
}

// The session on the share, checked; `remember` writes the profile entry.
// The connection then belongs to the user's session: its letter in the
// drive table and the session's record, its credential in the keyring.
NetworkResult openConnection(Machine& machine, std::string_view remoteName, std::string_view userName,
                             std::string_view password, char letter, bool remember) {
  if (!letterIsFree(machine, letter))
    return failed(ERROR_ALREADY_ASSIGNED, "drive " + driveName(letter) + " is in use already");
  const std::string effectiveUser = userName.empty() ? machine.userName() : std::string(userName);
  std::shared_ptr<FileBackend> files;
  if (NetworkResult opened = netdrive::openShareSession(machine, remoteName, effectiveUser, password, files);
      !opened.ok())
    return opened;

  const std::string quotedShare = "'" + std::string(remoteName) + "'";
  Registry& registry = machine.registry();
  if (remember) {
    RememberedConnection entry{letter,          std::string(remoteName), effectiveUser,       std::string(kNetworkProviderName),
                               kNetworkProviderType, kConnectionTypeDisk,  kDeferFlags};
    if (const Win32Error saved = netdrive::rememberConnection(registry, entry); saved != ERROR_SUCCESS)
      return failed(saved, quotedShare + ": the connection cannot be remembered: " + win32ErrorText(saved));
  }
  const std::optional<Drive> before = machine.drive(letter);  // a letter left by an earlier session
  Drive drive;
  drive.letter = letter;
  drive.type = DriveType::Remote;
  drive.remotePath = std::string(remoteName);
  if (const Win32Error added = machine.setDrive(drive); added != ERROR_SUCCESS) {
    if (remember) netdrive::forgetConnection(registry, letter);
    return failed(added, "drive " + driveName(letter) + " cannot be added to the drive table: " + win32ErrorText(added));
  }
  netdrive::SessionCredential credential;
  credential.remotePath = std::string(remoteName);
  credential.userName = effectiveUser;
  credential.password = std::string(password);
  std::string why;
  const netdrive::KeySerial serial = netdrive::keepSessionConnection(machine, letter, credential, &why);
  if (serial == 0) {
    if (before)
      machine.setDrive(*before);
    else
      machine.removeDrive(letter);
    if (remember) netdrive::forgetConnection(registry, letter);
    return failed(ERROR_GEN_FAILURE, quotedShare + ": the session cannot keep the connection: " + why);
  }
  machine.setRemoteFiles(letter, std::move(files), serial);
  return {};
}

}  // namespace

NetworkResult connectNetworkDrive(Machine& machine, std::string_view remoteName, std::string_view userName,
                                  std::string_view password, std::string_view localName) {
  const auto letter = driveLetterOf(localName);
  if (!letter) return failed(ERROR_BAD_DEVICE, "'" + std::string(localName) + "' is not a drive letter");
  return openConnection(machine, remoteName, userName, password, *letter, true);
}

NetworkResult disconnectNetworkDrive(Machine& machine, char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter)))
    return failed(ERROR_BAD_DEVICE, "'" + std::string(1, letter) + "' is not a drive letter");
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const auto drive = machine.drive(letter);
  const bool inTable = drive && isShareDrive(*drive);
  const bool connected = inTable || netdrive::sessionHasConnection(machine, letter);
  const bool remembered = netdrive::rememberedConnection(machine.registry(), letter).has_value();
  if (!connected && !remembered)
    return failed(ERROR_NOT_CONNECTED, "drive " + driveName(letter) + " is not a network connection");
  if (remembered) {
    const Win32Error forgotten = netdrive::forgetConnection(machine.registry(), letter);
    if (forgotten != ERROR_SUCCESS)
      return failed(forgotten, "drive " + driveName(letter) + ": the remembered connection cannot be removed: " +
                                   win32ErrorText(forgotten));
  }
  if (connected) {
    // Forced: the letter is freed now, for every program of the session (the
    // key is revoked, so their next name on the letter finds it
    // disconnected); a file still open on the share keeps its own session
    // alive until it is closed.
    netdrive::endSessionConnection(machine, letter);
    machine.setRemoteFiles(letter, nullptr);
  }
  if (inTable) {
    if (const Win32Error removed = machine.removeDrive(letter); removed != ERROR_SUCCESS)
      return failed(removed, "drive " + driveName(letter) + " cannot be removed from the drive table: " +
                                 win32ErrorText(removed));
  }
  return {};
}

void endSessionNetworkConnections(Machine& machine) { netdrive::endSessionConnections(machine); }

std::vector<RememberedConnection> rememberedConnections(Machine& machine) {
  return netdrive::allRememberedConnections(machine.registry());
}

std::vector<RestoredConnection> restoreNetworkConnections(Machine& machine, UiHost& ui) {
  std::vector<RestoredConnection> out;
  for (const RememberedConnection& entry : rememberedConnections(machine)) {
    RestoredConnection restored;
    restored.letter = entry.letter;
    restored.remotePath = entry.remotePath;
    if (netdrive::sessionHasConnection(machine, entry.letter)) {  // connected in this session already
      out.push_back(std::move(restored));
      continue;
    }
    restored.result = openConnection(machine, entry.remotePath, entry.userName, "", entry.letter, false);
    if (restored.result.error == ERROR_LOGON_FAILURE) {
      restored.asked = true;
      std::optional<std::string> password =
          ui.askPassword("Enter Network Password", "Enter the password of " + entry.userName + " for " +
                                                       entry.remotePath + " (drive " + driveName(entry.letter) + ")");
      if (password) {
        restored.result = openConnection(machine, entry.remotePath, entry.userName, *password, entry.letter, false);
        wipe(*password);
      } else {
        restored.result = failed(ERROR_CANCELLED, "'" + entry.remotePath + "': no password was given");
      }
    }
    // A drive that stays disconnected is no drive of this session; it stays
    // remembered for the next log-on.
    if (!restored.result.ok() && letterIsFree(machine, entry.letter) && machine.drive(entry.letter))
      machine.removeDrive(entry.letter);
    out.push_back(std::move(restored));
  }
  return out;
}

}  // namespace winsys
