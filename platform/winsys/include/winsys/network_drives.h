// Network drives: a share of an SMB file server connected to a drive letter,
// as the system's network connection calls make it. A connection
//   - is checked for real when it is made (the server answers, has the share
//     and accepts the user and password);
//   - makes the letter a remote drive in the machine's drive table
//     (machine.ini: Z=remote,\\server\share), through which the name
//     resolver hands out the share's file back end (file_backend.h);
//   - is remembered in the user's profile under HKCU\Network\<letter> as
//     Windows remembers it, and restored at the next log-on.
// The password is kept in this process's memory only, by the connection's
// session, for as long as the connection lasts: never in the registry,
// machine.ini, a log or any other file.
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
// ERROR_NOT_SUPPORTED (the SMB client cannot be loaded). A failure changes
// nothing.
NetworkResult connectNetworkDrive(Machine& machine, std::string_view remoteName, std::string_view userName,
                                  std::string_view password, std::string_view localName);

// Cancels the connection of `letter`, forced (files still open on it finish
// on their own session) and forgotten from the profile; a connection that is
// only remembered is forgotten. ERROR_NOT_CONNECTED when the letter is no
// network drive and nothing is remembered for it.
NetworkResult disconnectNetworkDrive(Machine& machine, char letter);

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
