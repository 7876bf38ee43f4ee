// Network drives: a share of an SMB file server connected to a drive letter,
// as the system's network connection calls make it. A connection
//   - is checked for real when it is made (the server answers, has the share
//     and accepts the user and password);
//   - makes the letter a remote drive in the machine's drive table
//     (machine.ini: Z=remote,\\server\share), through which the name
//     resolver hands out the share's file back end (file_backend.h);
//   - is remembered in the user's profile under HKCU\Network\<letter> as
//     Windows remembers it, and restored at the next log-on.
// A connection belongs to the user's session, not to the process that made
// it: the session's record lists the letter, the Linux user's keyring (kernel
// memory) keeps the credential, and every process of the user that resolves
// a name on the letter joins the connection itself, once, with it. Another
// Linux user does not reach the key and finds the drive not connected.
// NET_DISCONNECT and the session's end revoke the key. The password is kept
// in the keyring and in the memory of the processes that joined, for as long
// as the connection lasts: never in the registry, machine.ini, the session's
// record, a log or any other file.
//
// Server names resolve as the machine resolves them: its hosts file, then its
// lmhosts file, then the host's own resolver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

class Machine;
class UiHost;

// What Windows writes for a remembered connection of its own network.
inline constexpr std::string_view kNetworkProviderName = "Microsoft Windows Network";
inline constexpr std::uint32_t kNetworkProviderType = 0x00020000;  // WNNC_NET_LANMAN
inline constexpr std::uint32_t kConnectionTypeDisk = 1;            // RESOURCETYPE_DISK
inline constexpr std::uint32_t kDeferFlags = 4;

struct NetworkResult {
  Win32Error error = ERROR_SUCCESS;
  std::string reason;  // what went wrong, naming the share or the drive; empty on success
  bool ok() const { return error == ERROR_SUCCESS; }
};

// A remembered connection as HKCU\Network\<letter> holds it.
struct RememberedConnection {
  char letter = 0;              // upper case
  std::string remotePath;       // "\\server\share"
  std::string userName;
  std::string providerName;
  std::uint32_t providerType = 0;
  std::uint32_t connectionType = 0;
  std::uint32_t deferFlags = 0;
};

// Connects `remoteName` ("\\server\share") to `localName` ("Z:" or "Z") as
// `userName` (may be "DOMAIN\user"; empty: the machine's current user) with
// `password`, and remembers it. Errors: ERROR_BAD_DEVICE (no drive letter),
// ERROR_ALREADY_ASSIGNED (the letter is a drive already), ERROR_BAD_NET_NAME
// (not a share name, or a share the server does not have), ERROR_BAD_NETPATH
// (a server that cannot be found or does not answer), ERROR_LOGON_FAILURE,
// ERROR_NOT_SUPPORTED (the SMB client cannot be loaded), ERROR_GEN_FAILURE
// (the user's keyring does not take the credential). A failure changes
// nothing.
NetworkResult connectNetworkDrive(Machine& machine, std::string_view remoteName, std::string_view userName,
                                  std::string_view password, std::string_view localName);

// Cancels the connection of `letter`, forced (files still open on it finish
// on their own session) and forgotten from the profile; a connection that is
// only remembered is forgotten. ERROR_NOT_CONNECTED when the letter is no
// network drive and nothing is remembered for it.
NetworkResult disconnectNetworkDrive(Machine& machine, char letter);

// What the session's end (log-off, restart, shut down) does with its
// network drives: every credential revoked, the session's record of them
// cleared and their letters removed from the drive table. They stay
// remembered for the next log-on.
void endSessionNetworkConnections(Machine& machine);

// The current user's remembered connections, in letter order.
std::vector<RememberedConnection> rememberedConnections(Machine& machine);

// What the log-on does with each remembered connection: tries it with an
// empty password; when the server wants another, asks the user for it
// through `ui` and tries that. Without an answer, or when the connection
// still fails, the drive stays disconnected and remembered. No password is
// kept beyond the connection's session.
struct RestoredConnection {
  char letter = 0;
  std::string remotePath;
  bool asked = false;          // the user was asked for a password
  NetworkResult result;        // ERROR_CANCELLED: asked, no answer
};
std::vector<RestoredConnection> restoreNetworkConnections(Machine& machine, UiHost& ui);

// The numeric address of a server name: a numeric address as it is, else
// the machine's hosts file, its lmhosts file, then the host's resolver.
// Nothing, and `reason`, when none knows it.
std::optional<std::string> resolveServerAddress(const Machine& machine, std::string_view server,
                                                std::string* reason = nullptr);

}  // namespace winsys
