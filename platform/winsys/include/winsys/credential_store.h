// The calling Linux user's logins for other machines' services: per host the
// account to log in as and what SCRAM needs to do it, and the server
// certificate seen at the first login there (pinned: a later server with
// another certificate is refused).
//
// Kept outside every machine folder, in $XDG_CONFIG_HOME/halvane/credentials
// (else ~/.config/halvane/credentials), mode 0600 in a 0700 folder. A file
// that others may read or write, or that belongs to another user, is refused
// on reading with a message that says how to fix it: it may hold what logs in
// as an administrator elsewhere.
//
// What is kept instead of the password: SCRAM's salted password for the
// server's salt and iteration count (ClientKey and ServerKey follow from it
// with one HMAC each). It logs in to that server only, until the account's
// password changes there, and does not give the password away. Before the
// first login the server's salt is unknown, so an entry added with a
// password keeps it until the first login to the host replaces it with the
// salted password, but never in the clear:
//  - it is sealed with AES-256-GCM under a key of 32 random bytes in
//    "<store>.key" (credentials.key beside it, 0600, this user's alone; made
//    at the first sealing), bound to the host, the user and its expiry, so
//    the store file alone (a backup, a copy of ~/.config) does not give it
//    away and a sealed line moved to another host does not open;
//  - it expires kPendingPasswordLifetime (7 days) after it was added: an
//    expired one is dropped at the next reading of the store, which rewrites
//    the file without it (the entry keeps its user and pin; the password is
//    asked for again).
// Stores of earlier versions, with the password in base64 ("password"
// lines), are read, and rewritten sealed at that reading; the password then
// expires a lifetime later.
//
// File format, one line a host, tab-separated:
//   HOST USER PIN none
//   HOST USER PIN sealed-password EXPIRES BASE64(NONCE CIPHERTEXT TAG)
//   HOST USER PIN scram-sha-256 ITERATIONS BASE64-SALT HEX-SALTED-PASSWORD
//   HOST USER PIN password BASE64-PASSWORD         (earlier versions; read only)
// PIN is the SHA-256 of the server certificate in hex, or "-" before the
// first login; EXPIRES is in seconds since 1970 (UTC). Every change replaces
// the file whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"
#include "winsys/scram_secrets.h"

namespace winsys {

struct SavedScramLogin {
  std::uint32_t iterations = 0;
  std::string salt;  // raw bytes, as the server sent them
  ScramKey saltedPassword{};
};

// How long a password added for a host is kept when no login uses it.
inline constexpr std::chrono::seconds kPendingPasswordLifetime{7 * 24 * 3600};

struct CredentialEntry {
  std::string host;  // as the caller names it; compared without regard to ASCII case
  std::string user;  // the account on that host; empty: only the pin is kept
  std::optional<std::string> pendingPassword;  // until the first login
  // When the pending password expires (seconds since 1970); 0: a lifetime
  // after it is put into the store.
  std::int64_t pendingExpires = 0;
  std::optional<SavedScramLogin> login;
  std::string certificatePin;  // hex SHA-256 of the server's certificate; empty before the first login
};

class CredentialStore {
 public:
  // $XDG_CONFIG_HOME/halvane/credentials, else $HOME/.config/halvane/credentials.
  static std::filesystem::path defaultPath();
  // Reads the store. A missing file is an empty store. A file with a looser
  // mode than 0600, of another owner, or with a malformed line is refused
  // (`error` names the file, the line or the mode, and the fix).
  // Expired pending passwords are dropped and passwords of earlier versions
  // sealed, and the file is rewritten then; should that fail, the store is
  // still returned and rewriteProblem() says why. A sealed password whose
  // key is missing or that does not open is an error naming the line.
  static std::optional<CredentialStore> load(const std::filesystem::path& file, std::string* error);
  static std::optional<CredentialStore> load(const std::filesystem::path& file, std::string* error,
                                             std::chrono::system_clock::time_point now);
  // The file of the sealing key: "<store>.key".
  static std::filesystem::path keyPath(const std::filesystem::path& file);

  const std::filesystem::path& path() const { return path_; }
  const std::vector<CredentialEntry>& entries() const { return entries_; }
  std::optional<CredentialEntry> find(std::string_view host) const;
  // Adds or replaces the host's entry; a pending password without an expiry
  // gets kPendingPasswordLifetime from now.
  void put(CredentialEntry entry);
  // Hosts whose pending password expired at load (their entries stay, without it).
  const std::vector<std::string>& expiredHosts() const { return expired_; }
  const std::string& rewriteProblem() const { return rewriteProblem_; }
  // False when the host had no entry.
  bool remove(std::string_view host);
  // Writes the store whole (0600; the folder is made 0700 when missing). A
  // failure leaves the old file as it was.
  Win32Error save(std::string* error) const;

 private:
  std::filesystem::path path_;
  std::vector<CredentialEntry> entries_;
  std::vector<std::string> expired_;
  std::string rewriteProblem_;
};

}  // namespace winsys
