#include "winsys/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accounts/line_records.h"
#include "winsys/atomic_file.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;

bool sameHost(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

bool plainField(std::string_view text) {
  return text.find_first_of("\t\r\n") == std::string_view::npos;
}

std::optional<CredentialEntry> parseLine(std::string_view text, std::string* why) {
  const std::vector<std::string_view> fields = accounts::splitTabs(text);
  if (fields.size() < 4) return *why = "expected at least 4 tab-separated fields", std::nullopt;
  CredentialEntry entry;
  entry.host = std::string(fields[0]);
  entry.user = std::string(fields[1]);
  if (entry.host.empty()) return *why = "empty host", std::nullopt;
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
    auto password = fromBase64(fields[4]);
    if (!password || password->empty()) return *why = "bad password field", std::nullopt;
    entry.pendingPassword = std::move(*password);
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
    return *why = "unknown kind '" + std::string(kind) + "' (none, password, scram-sha-256)", std::nullopt;
  }
  if (entry.user.empty() && (entry.pendingPassword || entry.login))
    return *why = "a secret without a user", std::nullopt;
  return entry;
}

std::string formatLine(const CredentialEntry& entry) {
  std::string line = entry.host + "\t" + entry.user + "\t" + (entry.certificatePin.empty() ? "-" : entry.certificatePin);
  if (entry.login) {
    line += "\tscram-sha-256\t" + std::to_string(entry.login->iterations) + "\t" + toBase64(entry.login->salt) + "\t" +
            toHex(keyBytes(entry.login->saltedPassword));
  } else if (entry.pendingPassword) {
    line += "\tpassword\t" + toBase64(*entry.pendingPassword);
  } else {
    line += "\tnone";
  }
  return line + "\n";
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

fs::path CredentialStore::defaultPath() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return fs::path(config) / "halvane" / "credentials";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config" / "halvane" / "credentials";
}

std::optional<CredentialStore> CredentialStore::load(const fs::path& file, std::string* error) {
  CredentialStore store;
  store.path_ = file;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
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
  auto entries =
      accounts::readLineRecords<CredentialEntry>(bytes, "the credential store " + file.string(), parseLine, error);
  if (!entries) return std::nullopt;
  store.entries_ = std::move(*entries);
  return store;
}

std::optional<CredentialEntry> CredentialStore::find(std::string_view host) const {
  for (const auto& entry : entries_)
    if (sameHost(entry.host, host)) return entry;
  return std::nullopt;
}

void CredentialStore::put(CredentialEntry entry) {
  for (auto& existing : entries_) {
    if (sameHost(existing.host, entry.host)) {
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
  std::string text;
  for (const auto& entry : entries_) {
    if (entry.host.empty() || !plainField(entry.host) || !plainField(entry.user)) {
      *error = "a host or user name holds a tab or line break: '" + entry.host + "'";
      return ERROR_INVALID_DATA;
    }
    text += formatLine(entry);
  }
  const fs::path folder = path_.parent_path();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
      *error = "cannot create " + folder.string() + ": " + (ec ? ec.message() : std::strerror(errno));
      return ERROR_PATH_NOT_FOUND;
    }
  }
  AtomicFileWriter writer;
  Win32Error rc = writer.open(path_, 0600);
  if (!rc && ::fchmod(writer.fd(), 0600) != 0) rc = win32ErrorFromErrno(errno);
  if (!rc) rc = writer.write(text);
  if (!rc) rc = writer.commit(Durability::Flush);
  if (rc) {
    writer.abandon();
    *error = "cannot write the credential store " + path_.string() + ": " + win32ErrorText(rc);
  }
  return rc;
}

}  // namespace winsys
