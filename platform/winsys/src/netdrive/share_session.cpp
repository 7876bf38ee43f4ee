/*
 * Turns a share name, user and password into an open file back end. The name is split and its
 * server resolved to an address before the logon data is converted to UTF-8, so a bad name or
 * unknown server fails without a further copy of the password being made. Each failure carries a
 * status and a message that starts with the quoted share.
 */
#include "netdrive/share_session.h"

#include <string.h>

#include <optional>
#include <string>

#include "netdrive/smb_module.h"
#include "winsys/machine.h"

namespace winsys::netdrive {
namespace {

// The bytes are overwritten before clear(), which by itself only resets the length; explicit_bzero
// is a call the optimizer may not drop.
void wipe(std::string& text) {
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

struct ShareName {
  std::string server;
  std::string share;
};

// "\\server\share" (either separator, one at the end allowed); nothing for
// anything else, a folder below the share included.
std::optional<ShareName> parseShareName(std::string_view text) {
  // Five characters is the shortest possible name, as in "\\a\b".
  if (text.size() < 5 || !isSeparator(text[0]) || !isSeparator(text[1])) return std::nullopt;
  text.remove_prefix(2);
  const std::size_t cut = text.find_first_of("\\/");
  if (cut == std::string_view::npos || cut == 0) return std::nullopt;
  ShareName out{std::string(text.substr(0, cut)), std::string(text.substr(cut + 1))};
  if (!out.share.empty() && isSeparator(out.share.back())) out.share.pop_back();
  // "\\srv\data\" has lost its last separator by now and passes as "data"; "\\srv\data\sub" still
  // contains one and is refused.
  if (out.share.empty() || out.share.find_first_of("\\/") != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

NetworkResult openShareSession(const Machine& machine, std::string_view remoteName, std::string_view userName,
                               std::string_view password, std::shared_ptr<FileBackend>& files) {
  const std::string quotedShare = "'" + std::string(remoteName) + "'";
  const auto share = parseShareName(remoteName);
  if (!share) return {ERROR_BAD_NET_NAME, quotedShare + " is not a share name (\\\\server\\share)"};
  std::string why;
  const auto address = resolveServerAddress(machine, share->server, &why);
  if (!address) return {ERROR_BAD_NETPATH, quotedShare + ": " + why};

  SmbLogon logon;
  logon.address = *address;
  logon.server = share->server;
  const auto shareUtf8 = machine.toUtf8(share->share);
  const auto userUtf8 = machine.toUtf8(userName);
  auto passwordUtf8 = machine.toUtf8(password);
  if (!shareUtf8 || !userUtf8 || !passwordUtf8) {
    // The password may have converted even though the share or user did not.
    if (passwordUtf8) wipe(*passwordUtf8);
    return {ERROR_INVALID_PARAMETER, quotedShare + ": the share, user or password holds characters the "
                                                   "machine's code page does not define"};
  }
  logon.share = *shareUtf8;
  // "DOM\ann" becomes domain "DOM" and user "ann"; without a backslash the domain stays empty.
  if (const std::size_t slash = userUtf8->find('\\'); slash != std::string::npos) {
    logon.domain = userUtf8->substr(0, slash);
    logon.user = userUtf8->substr(slash + 1);
  } else {
    logon.user = *userUtf8;
  }
  logon.password = std::move(*passwordUtf8);

  std::string detail;
  const Win32Error error = connectSmbShare(logon, files, detail);
  // Done before the result is looked at, so it happens on success and failure alike.
  wipe(logon.password);
  wipe(*passwordUtf8);
  if (error != ERROR_SUCCESS)
    return {error, quotedShare + ": " + win32ErrorText(error) + (detail.empty() ? "" : " (" + detail + ")")};
  return {};
}

}  // namespace winsys::netdrive
