/*
 * Keeps a user's logins for hosts in a private text file, one entry per host with an optional
 * certificate pin and either no secret, a sealed password with an expiry, or a salted SCRAM login.
 * Loading checks the file's type, owner and mode, then parses each line and opens sealed passwords
 * with a key kept in a second file beside the store. Old-form or expired passwords make loading
 * write the file again at once. Other changes stay in memory until save, which seals pending
 * passwords and replaces the whole file.
 */
#include "winsys/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accounts/line_records.h"
#include "winsys/atomic_file.h"
#include "winsys/secret_file.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;

bool sameHost(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

// A tab would shift the fields after it and a line feed would start a new record, so save refuses
// hosts and users that hold one.
bool plainField(std::string_view text) {
  return text.find_first_of("\t\r\n") == std::string_view::npos;
}

// Sizes in bytes for AES-256-GCM. A sealed value is laid out as nonce, ciphertext, tag, so it is
// always 28 bytes longer than its password.
constexpr std::size_t kSealKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using SystemClock = std::chrono::system_clock;

// Expiry times are written, bound into the seal and compared as whole seconds since the epoch, so
// they all have to come through this conversion.
std::int64_t secondsOf(SystemClock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// What a sealed password is bound to: moved to another host or user, or
// given another expiry, it no longer opens.
std::string sealContext(const CredentialEntry& entry, std::int64_t expires) {
  // The text must come out byte for byte the same when sealing and when opening; any change to it
  // makes the stored passwords unreadable. The host goes through lowerAscii, as in sameHost, while
  // the user counts exactly as spelled. Line breaks can separate the parts because save refuses
  // them in hosts and users.
  return "halvane credential v1\n" + lowerAscii(entry.host) + "\n" + entry.user + "\n" + std::to_string(expires);
}

// Lets unique_ptr free the OpenSSL context on each way out of seal and unseal.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Returns nonce, ciphertext and tag in one string: a 10-byte password gives 12 + 10 + 16 = 38
// bytes, with the tag at offset 22. The nonce is drawn afresh on each call, since repeating one
// under the same key breaks GCM, so saving an unchanged password still gives new bytes.
std::optional<std::string> seal(const std::string& key, const std::string& context, const std::string& plain) {
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(bytes, kNonceSize) != 1) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(EVP_CIPHER_CTX_new());
  int length = 0, tail = 0;
  // The order is fixed by GCM. The update with a null output takes in the context, which is
  // authenticated but not stored, and must precede the password. The tag exists only after the
  // final call. Ciphertext and password have equal length, which is why the tag's place follows
  // from plain.size().
  if (!cipher ||
      EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), bytes) != 1 ||
      EVP_EncryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) != 1 ||
      EVP_EncryptUpdate(cipher.get(), bytes + kNonceSize, &length,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.get(), bytes + kNonceSize + length, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes + kNonceSize + plain.size()) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> unseal(const std::string& key, const std::string& context, const std::string& sealed) {
  // Without this test the unsigned subtraction below could wrap round to a huge size.
  if (sealed.size() <= kNonceSize + kTagSize) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t size = sealed.size() - kNonceSize - kTagSize;
  std::string plain(size, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(EVP_CIPHER_CTX_new());
  int length = 0, tail = 0;
  unsigned char tag[kTagSize];
  // The control call that sets the tag takes a pointer to non-const data, so the tag is copied out
  // of the const input.
  std::memcpy(tag, bytes + kNonceSize + size, kTagSize);
  // The decrypting update already fills `plain`, but nothing is verified until the final call
  // compares the tag. A wrong key, context or byte shows up only there, so `plain` must not be
  // used before it succeeds.
  const bool opened =
      cipher &&
      EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), bytes) == 1 &&
      EVP_DecryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) == 1 &&
      EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, bytes + kNonceSize,
                        static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
      EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &tail) == 1;
  if (!opened) {
    // These bytes failed authentication but may still be the real password, for instance when only
    // the context differs.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

// What reading a store needs beyond a line: the sealing key (read when the
// first sealed line asks for it) and the time.
struct ReadContext {
  fs::path keyFile;
  std::optional<std::string> key;
  // Set at the first attempt, so a store with several sealed lines reads the key file once.
  bool keyRead = false;
  std::string keyProblem;
  // Taken once for the whole reading, so all lines are judged against the same moment.
  std::int64_t now = 0;
  bool rewrite = false;  // something must leave the file: an old form or an expired password
  // Hosts whose password was dropped for its age; load hands the list to the store.
  std::vector<std::string> expired;
};

std::optional<CredentialEntry> parseLine(std::string_view text, std::string* why, ReadContext& context) {
  const std::vector<std::string_view> fields = accounts::splitTabs(text);
  // Four fields are needed to reach the kind in fields[3]; each kind below then checks its own
  // exact count.
  if (fields.size() < 4) return *why = "expected at least 4 tab-separated fields", std::nullopt;
  CredentialEntry entry;
  entry.host = std::string(fields[0]);
  entry.user = std::string(fields[1]);
  if (entry.host.empty()) return *why = "empty host", std::nullopt;
  // A "-" stands for no pin. Anything else must decode to 32 bytes, but the entry keeps the hex
  // text as it was written.
  if (fields[2] != "-") {
    auto pin = fromHex(fields[2]);
    if (!pin || pin->size() != 32) return *why = "bad certificate pin", std::nullopt;
    entry.certificatePin = std::string(fields[2]);
  }
  const std::string_view kind = fields[3];
  if (kind == "none") {
    if (fields.size() != 4) return *why = "'none' takes no further fields", std::nullopt;
  } else if (kind == "password") {
    if (fields.size() != 5) return *why = "'password' takes one field", std::nullopt;
    // An earlier version's password in base64: sealed at this reading.
    auto password = fromBase64(fields[4]);
    if (!password || password->empty()) return *why = "bad password field", std::nullopt;
    entry.pendingPassword = std::move(*password);
    // The old form carries no expiry, so its lifetime starts at this reading.
    entry.pendingExpires = context.now + kPendingPasswordLifetime.count();
    context.rewrite = true;
  } else if (kind == "sealed-password") {
    if (fields.size() != 6) return *why = "'sealed-password' takes two fields", std::nullopt;
    std::int64_t expires = 0;
    const auto [end, ec] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
    // Zero and negative times are refused because put and formatLine take them to mean that no
    // expiry was set.
    if (ec != std::errc() || end != fields[4].data() + fields[4].size() || expires <= 0)
      return *why = "bad expiry time", std::nullopt;
    auto sealed = fromBase64(fields[5]);
    if (!sealed || sealed->size() <= kNonceSize + kTagSize) return *why = "bad sealed password", std::nullopt;
    // The limit itself counts as expired. This test comes before the key is touched, so a store
    // whose sealed passwords have all expired loads even without its key file.
    if (expires <= context.now) {
      // Expired: dropped unopened; the entry keeps its user and pin.
      context.expired.push_back(entry.host);
      context.rewrite = true;
    } else {
      if (!context.keyRead) {
        context.keyRead = true;
        context.key = readSecretFile(context.keyFile, kSealKeySize, &context.keyProblem);
        // A read that gives neither key nor reason is taken as a missing file, so the refusal
        // below always has something to say.
        if (!context.key && context.keyProblem.empty())
          context.keyProblem = "its key " + context.keyFile.string() + " is missing";
      }
      if (!context.key)
        return *why = "a sealed password that cannot be opened: " + context.keyProblem +
                      " (remove the entry with 'winsys credential remove " + entry.host + "' and add it again)",
               std::nullopt;
      // The expiry used here is the one read from the line, so editing it in the file to prolong a
      // password makes the opening fail.
      auto password = unseal(*context.key, sealContext(entry, expires), *sealed);
      if (!password)
        return *why = "the sealed password does not open with " + context.keyFile.string() +
                      " (damaged, altered, or sealed under another key); remove the entry with 'winsys credential "
                      "remove " + entry.host + "' and add it again",
               std::nullopt;
      entry.pendingPassword = std::move(*password);
      entry.pendingExpires = expires;
    }
  } else if (kind == "scram-sha-256") {
    if (fields.size() != 7) return *why = "'scram-sha-256' takes three fields", std::nullopt;
    SavedScramLogin login;
    const auto [end, ec] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), login.iterations);
    if (ec != std::errc() || end != fields[4].data() + fields[4].size() || login.iterations < kScramMinIterations ||
        login.iterations > kScramMaxIterations)
      return *why = "bad iteration count", std::nullopt;
    auto salt = fromBase64(fields[5]);
    if (!salt || salt->empty()) return *why = "bad salt", std::nullopt;
    login.salt = std::move(*salt);
    auto salted = fromHex(fields[6]);
    auto key = salted ? keyFromBytes(*salted) : std::nullopt;
    if (!key) return *why = "bad salted password", std::nullopt;
    login.saltedPassword = *key;
    entry.login = std::move(login);
  } else {
    return *why = "unknown kind '" + std::string(kind) + "' (none, sealed-password, scram-sha-256, password)",
           std::nullopt;
  }
  // Tested last, on what the entry ended up holding: an empty user is accepted with "none" or
  // after an expired password was dropped.
  if (entry.user.empty() && (entry.pendingPassword || entry.login))
    return *why = "a secret without a user", std::nullopt;
  return entry;
}

// `key` is the sealing key when an entry has a pending password.
std::optional<std::string> formatLine(const CredentialEntry& entry, const std::string& key, std::int64_t now) {
  std::string line = entry.host + "\t" + entry.user + "\t" + (entry.certificatePin.empty() ? "-" : entry.certificatePin);
  // A login takes precedence: once an entry has one, its pending password is no longer written.
  // The `sealing` test in save relies on the same rule to decide whether a key is needed.
  if (entry.login) {
    line += "\tscram-sha-256\t" + std::to_string(entry.login->iterations) + "\t" + toBase64(entry.login->salt) + "\t" +
            toHex(keyBytes(entry.login->saltedPassword));
  } else if (entry.pendingPassword) {
    // The same value goes into the seal and into the line, as parseLine rebuilds the context from
    // the line.
    const std::int64_t expires = entry.pendingExpires > 0 ? entry.pendingExpires : now + kPendingPasswordLifetime.count();
    auto sealed = seal(key, sealContext(entry, expires), *entry.pendingPassword);
    if (!sealed) return std::nullopt;
    line += "\tsealed-password\t" + std::to_string(expires) + "\t" + toBase64(*sealed);
  } else {
    // An entry whose password expired also ends up here, and so keeps its host, user and pin.
    line += "\tnone";
  }
  return line + "\n";
}

// The mask drops the file type bits: a regular file's 0100644 becomes "0644".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

fs::path CredentialStore::defaultPath() {
  // A relative XDG_CONFIG_HOME is ignored, as it would make the store depend on the working
  // directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return fs::path(config) / "halvane" / "credentials";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config" / "halvane" / "credentials";
}

// Appends to the full name and replaces no extension: "credentials" gives "credentials.key" in the
// same folder.
fs::path CredentialStore::keyPath(const fs::path& file) { return fs::path(file.string() + ".key"); }

std::optional<CredentialStore> CredentialStore::load(const fs::path& file, std::string* error) {
  return load(file, error, SystemClock::now());
}

std::optional<CredentialStore> CredentialStore::load(const fs::path& file, std::string* error,
                                                     SystemClock::time_point now) {
  CredentialStore store;
  store.path_ = file;
  // With O_NOFOLLOW a symbolic link as the last part of the path fails to open and is reported as
  // an error.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing store is an empty one; its path is already set, so a later save can create it.
    if (errno == ENOENT) return store;
    *error = "cannot open the credential store " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info{};
  const bool statted = ::fstat(fd, &info) == 0;
  ::close(fd);
  if (!statted || !S_ISREG(info.st_mode)) {
    *error = "the credential store " + file.string() + " is not a regular file";
    return std::nullopt;
  }
  if (info.st_uid != ::getuid()) {
    *error = "the credential store " + file.string() + " belongs to uid " + std::to_string(info.st_uid) +
             ", not to this user (uid " + std::to_string(::getuid()) + "); it is not used";
    return std::nullopt;
  }
  // Any permission bit for group or others is enough to refuse: 0640 & 077 leaves 040, while 0600
  // leaves 0.
  if ((info.st_mode & 077) != 0) {
    *error = "the credential store " + file.string() + " has mode " + octal(info.st_mode) +
             ": other users may read or change it, so it is not used; make it private with 'chmod 600 " +
             file.string() + "'";
    return std::nullopt;
  }
  std::string bytes;
  if (Win32Error rc = readWholeFile(file, bytes)) {
    *error = "cannot read the credential store " + file.string() + ": " + win32ErrorText(rc);
    return std::nullopt;
  }
  ReadContext context;
  context.keyFile = keyPath(file);
  context.now = secondsOf(now);
  auto entries = accounts::readLineRecords<CredentialEntry>(
      bytes, "the credential store " + file.string(),
      [&context](std::string_view text, std::string* why) { return parseLine(text, why, context); }, error);
  // The file's text and the key are wiped before the result is tested, so a refused line does not
  // skip it. The entries hold their own copies and do not point into `bytes`.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (context.key) OPENSSL_cleanse(context.key->data(), context.key->size());
  if (!entries) return std::nullopt;
  store.entries_ = std::move(*entries);
  store.expired_ = std::move(context.expired);
  // What must not stay on disk leaves it now: the old file stays whole
  // should the rewrite fail.
  if (context.rewrite) {
    std::string problem;
    // A failed rewrite does not fail the load: the entries are usable, and the reason is kept in
    // rewriteProblem_.
    if (store.save(&problem)) store.rewriteProblem_ = problem;
  }
  return store;
}

// Gives a copy, so a change to the result reaches the store only through put.
std::optional<CredentialEntry> CredentialStore::find(std::string_view host) const {
  for (const auto& entry : entries_)
    if (sameHost(entry.host, host)) return entry;
  return std::nullopt;
}

void CredentialStore::put(CredentialEntry entry) {
  // The lifetime starts when the password enters the store, not when it is saved, so a late save
  // does not extend it.
  if (entry.pendingPassword && entry.pendingExpires <= 0)
    entry.pendingExpires = secondsOf(SystemClock::now()) + kPendingPasswordLifetime.count();
  for (auto& existing : entries_) {
    if (sameHost(existing.host, entry.host)) {
      // The old entry is replaced whole: a pin or login the new one lacks is lost, not merged.
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

bool CredentialStore::remove(std::string_view host) {
  return std::erase_if(entries_, [&](const CredentialEntry& entry) { return sameHost(entry.host, host); }) > 0;
}

Win32Error CredentialStore::save(std::string* error) const {
  // All names are checked before the folder, the key or the file is touched, so a bad one leaves
  // the disk as it was.
  for (const auto& entry : entries_) {
    if (entry.host.empty() || !plainField(entry.host) || !plainField(entry.user)) {
      *error = "a host or user name holds a tab or line break: '" + entry.host + "'";
      return ERROR_INVALID_DATA;
    }
  }
  const fs::path folder = path_.parent_path();
  std::error_code ec;
  // Only a folder created here is made private; one that already exists keeps its mode.
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
      *error = "cannot create " + folder.string() + ": " + (ec ? ec.message() : std::strerror(errno));
      return ERROR_PATH_NOT_FOUND;
    }
  }
  std::string key;
  const bool sealing = std::any_of(entries_.begin(), entries_.end(),
                                   [](const CredentialEntry& entry) { return !entry.login && entry.pendingPassword; });
  // The key file is asked for only when some password will be sealed, so a store of logins and
  // bare entries needs none.
  if (sealing) {
    auto made = ensureSecretFile(keyPath(path_), kSealKeySize, error);
    if (!made) {
      *error = "cannot seal the passwords of the credential store " + path_.string() + ": " + *error;
      return ERROR_ACCESS_DENIED;
    }
    key = std::move(*made);
  }
  std::string text;
  const std::int64_t now = secondsOf(SystemClock::now());
  for (const auto& entry : entries_) {
    auto line = formatLine(entry, key, now);
    if (!line) {
      OPENSSL_cleanse(key.data(), key.size());
      *error = "cannot seal the password for " + entry.host;
      return ERROR_INVALID_DATA;
    }
    text += *line;
  }
  // The last line has been sealed, so the key goes before the file is written; the early return
  // above wipes it itself.
  OPENSSL_cleanse(key.data(), key.size());
  AtomicFileWriter writer;
  Win32Error rc = writer.open(path_, 0600);
  // The mode must be exactly private, or the next load would refuse the file.
  if (!rc && ::fchmod(writer.fd(), 0600) != 0) rc = win32ErrorFromErrno(errno);
  if (!rc) rc = writer.write(text);
  if (!rc) rc = writer.commit(Durability::Flush);
  // The text holds salted passwords, so it is wiped whether or not the write succeeded.
  OPENSSL_cleanse(text.data(), text.size());
  if (rc) {
    writer.abandon();
    *error = "cannot write the credential store " + path_.string() + ": " + win32ErrorText(rc);
  }
  return rc;
}

}  // namespace winsys
