// Connecting, disconnecting, listing and restoring network drives.
#include "winsys/network_drives.h"

#include <string.h>

#include <cctype>

#include "netdrive/remembered_connections.h"
#include "netdrive/smb_module.h"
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

bool isSeparator(char c) { return c == '\\' || c == '/'; }

struct ShareName {
  std::string server;
  std::string share;
};

// "\\server\share" (either separator, one at the end allowed); nothing for
// anything else, a folder below the share included.
std::optional<ShareName> parseShareName(std::string_view text) {
  if (text.size() < 5 || !isSeparator(text[0]) || !isSeparator(text[1])) return std::nullopt;
  text.remove_prefix(2);
  const std::size_t cut = text.find_first_of("\\/");
  if (cut == std::string_view::npos || cut == 0) return std::nullopt;
  ShareName out{std::string(text.substr(0, cut)), std::string(text.substr(cut + 1))};
  if (!out.share.empty() && isSeparator(out.share.back())) out.share.pop_back();
  if (out.share.empty() || out.share.find_first_of("\\/") != std::string::npos) return std::nullopt;
  return out;
}

std::string driveName(char letter) { return std::string(1, letter) + ":"; }

// A drive connected to a share (a remote drive may also stand for a host
// folder, which is no connection of the network's).
bool isShareDrive(const Drive& drive) { return drive.type == DriveType::Remote && !drive.remotePath.empty(); }

// A letter that is a network drive without a session in this process was
// left by an earlier session (or another program): a new connection may
// take it.
bool letterIsFree(const Machine& machine, char letter) {
  const auto drive = machine.drive(letter);
  return !drive || (isShareDrive(*drive) && !machine.remoteFiles(letter));
}

// The session on the share, checked; `remember` writes the profile entry.
NetworkResult openConnection(Machine& machine, std::string_view remoteName, std::string_view userName,
                             std::string_view password, char letter, bool remember) {
  const std::string quotedShare = "'" + std::string(remoteName) + "'";
  if (!letterIsFree(machine, letter))
    return failed(ERROR_ALREADY_ASSIGNED, "drive " + driveName(letter) + " is in use already");
  const auto share = parseShareName(remoteName);
  if (!share) return failed(ERROR_BAD_NET_NAME, quotedShare + " is not a share name (\\\\server\\share)");
  std::string why;
  const auto address = resolveServerAddress(machine, share->server, &why);
  if (!address) return failed(ERROR_BAD_NETPATH, quotedShare + ": " + why);

  const std::string effectiveUser = userName.empty() ? machine.userName() : std::string(userName);
  netdrive::SmbLogon logon;
  logon.address = *address;
  logon.server = share->server;
  const auto shareUtf8 = machine.toUtf8(share->share);
  const auto userUtf8 = machine.toUtf8(effectiveUser);
  auto passwordUtf8 = machine.toUtf8(password);
  if (!shareUtf8 || !userUtf8 || !passwordUtf8) {
    if (passwordUtf8) wipe(*passwordUtf8);
    return failed(ERROR_INVALID_PARAMETER, quotedShare + ": the share, user or password holds characters the "
                                                         "machine's code page does not define");
  }
  logon.share = *shareUtf8;
  if (const std::size_t slash = userUtf8->find('\\'); slash != std::string::npos) {
    logon.domain = userUtf8->substr(0, slash);
    logon.user = userUtf8->substr(slash + 1);
  } else {
    logon.user = *userUtf8;
  }
  logon.password = std::move(*passwordUtf8);

  std::shared_ptr<FileBackend> files;
  std::string detail;
  const Win32Error error = netdrive::connectSmbShare(logon, files, detail);
  wipe(logon.password);
  wipe(*passwordUtf8);
  if (error != ERROR_SUCCESS)
    return failed(error, quotedShare + ": " + win32ErrorText(error) + (detail.empty() ? "" : " (" + detail + ")"));

  Registry& registry = machine.registry();
  if (remember) {
    RememberedConnection entry{letter,          std::string(remoteName), effectiveUser,       std::string(kNetworkProviderName),
                               kNetworkProviderType, kConnectionTypeDisk,  kDeferFlags};
    if (const Win32Error saved = netdrive::rememberConnection(registry, entry); saved != ERROR_SUCCESS)
      return failed(saved, quotedShare + ": the connection cannot be remembered: " + win32ErrorText(saved));
  }
  Drive drive;
  drive.letter = letter;
  drive.type = DriveType::Remote;
  drive.remotePath = std::string(remoteName);
  if (const Win32Error added = machine.setDrive(drive); added != ERROR_SUCCESS) {
    if (remember) netdrive::forgetConnection(registry, letter);
    return failed(added, "drive " + driveName(letter) + " cannot be added to the drive table: " + win32ErrorText(added));
  }
  machine.setRemoteFiles(letter, std::move(files));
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
  const bool connected = drive && isShareDrive(*drive);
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
    // Forced: the letter is freed now; a file still open on the share keeps
    // the session alive until it is closed.
    machine.setRemoteFiles(letter, nullptr);
    if (const Win32Error removed = machine.removeDrive(letter); removed != ERROR_SUCCESS)
      return failed(removed, "drive " + driveName(letter) + " cannot be removed from the drive table: " +
                                 win32ErrorText(removed));
  }
  return {};
}

std::vector<RememberedConnection> rememberedConnections(Machine& machine) {
  return netdrive::allRememberedConnections(machine.registry());
}

std::vector<RestoredConnection> restoreNetworkConnections(Machine& machine, UiHost& ui) {
  std::vector<RestoredConnection> out;
  for (const RememberedConnection& entry : rememberedConnections(machine)) {
    RestoredConnection restored;
    restored.letter = entry.letter;
    restored.remotePath = entry.remotePath;
    if (machine.remoteFiles(entry.letter)) {  // connected in this session already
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
