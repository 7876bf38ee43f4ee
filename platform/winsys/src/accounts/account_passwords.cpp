/*
 * Keeps SCRAM verifiers for the machine's accounts in one tab-separated text file, so the
 * passwords themselves are not stored. A change first passes an administrator and account check,
 * then reads the whole file, edits the list in memory and writes all of it back through an atomic
 * writer. Names are compared by a common key, and a new entry is saved under the machine's own
 * spelling. A line that cannot be parsed fails the reading and with it the change, so a damaged
 * file is not overwritten.
 */
#include "winsys/account_passwords.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "accounts/line_records.h"
#include "winsys/atomic_file.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kMechanism = "SCRAM-SHA-256";

std::optional<gid_t> administratorsGroup(const Machine& machine) {
  const std::string name = machine.administratorsLinuxGroup();
  if (name.empty()) return std::nullopt;
  // The strings inside `entry` point into this buffer, so only the numeric gid may leave the
  // function. A group record too big for it makes the lookup fail, which counts as having no
  // group.
  std::vector<char> buffer(65536);
  group entry{};
  group* found = nullptr;
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return found->gr_gid;
}

// Who may read the verifiers: the machine's owner, and the administrators'
// group when the machine names one this process can give the files to.
struct Access {
  // To chown, an id of -1 means "leave as it is"; accessFor replaces it only when running as root.
  uid_t owner = static_cast<uid_t>(-1);
  std::optional<gid_t> group;
  mode_t folderMode() const { return group ? 0750 : 0700; }
  mode_t fileMode() const { return group ? 0640 : 0600; }
};

Win32Error restrict(const fs::path& path, const Access& access, mode_t mode, std::string* error) {
  if (chown(path.c_str(), access.owner, access.group ? *access.group : static_cast<gid_t>(-1)) != 0 ||
      chmod(path.c_str(), mode) != 0) {
    *error = "cannot restrict " + path.string() + ": " + std::strerror(errno);
    return win32ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

Access accessFor(const Machine& machine, const fs::path& folder) {
  Access access;
  if (geteuid() == 0) access.owner = static_cast<uid_t>(machine.ownerUid());
  // The chown is both the test and the first half of the change: on success the folder already has
  // the group, on failure the access falls back to modes 0700 and 0600.
  if (auto gid = administratorsGroup(machine)) {
    // Only a group the files can be given to: a process outside it cannot.
    if (chown(folder.c_str(), access.owner, *gid) == 0) access.group = gid;
  }
  return access;
}

// Field order and encodings must match parseLine: name, mechanism, iterations, base64 salt, then
// StoredKey and ServerKey in hex.
std::string line(const StoredVerifier& entry) {
  return entry.accountName + "\t" + std::string(kMechanism) + "\t" + std::to_string(entry.verifier.iterations) + "\t" +
         toBase64(entry.verifier.salt) + "\t" + toHex(keyBytes(entry.verifier.storedKey)) + "\t" +
         toHex(keyBytes(entry.verifier.serverKey)) + "\n";
}

std::optional<StoredVerifier> parseLine(std::string_view text, std::string* why) {
  const std::vector<std::string_view> fields = accounts::splitTabs(text);
  // The comma operator stores the reason first and then makes std::nullopt the returned value; the
  // refusals below use the same form.
  if (fields.size() != 6) return *why = "expected 6 tab-separated fields, found " + std::to_string(fields.size()), std::nullopt;
  StoredVerifier entry;
  entry.accountName = std::string(fields[0]);
  if (entry.accountName.empty()) return *why = "empty account name", std::nullopt;
  if (fields[1] != kMechanism) return *why = "unknown mechanism '" + std::string(fields[1]) + "'", std::nullopt;
  std::uint32_t iterations = 0;
  const auto [end, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), iterations);
  // from_chars stops at the first character that is no digit, so "4096x" parses as 4096 with `end`
  // on the x. Comparing `end` with the field's end refuses such a tail.
  if (ec != std::errc() || end != fields[2].data() + fields[2].size() || iterations < kScramMinIterations ||
      iterations > kScramMaxIterations)
    return *why = "bad iteration count '" + std::string(fields[2]) + "'", std::nullopt;
  entry.verifier.iterations = iterations;
  auto salt = fromBase64(fields[3]);
  if (!salt || salt->empty()) return *why = "bad salt", std::nullopt;
  entry.verifier.salt = *salt;
  auto stored = fromHex(fields[4]);
  auto server = fromHex(fields[5]);
  auto storedKey = stored ? keyFromBytes(*stored) : std::nullopt;
  auto serverKey = server ? keyFromBytes(*server) : std::nullopt;
  if (!storedKey) return *why = "bad StoredKey", std::nullopt;
  if (!serverKey) return *why = "bad ServerKey", std::nullopt;
  entry.verifier.storedKey = *storedKey;
  entry.verifier.serverKey = *serverKey;
  return entry;
}

// Replaces the whole file with `entries`, so callers must pass the complete list and not just the
// changed entry.
Win32Error writeVerifiers(const Machine& machine, const std::vector<StoredVerifier>& entries, std::string* error) {
  const fs::path file = accountPasswordsFile(machine);
  const fs::path folder = file.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create " + folder.string() + ": " + ec.message();
    return win32ErrorFromErrno(ec.value());
  }
  // Must follow create_directories, because accessFor tries the group on the folder itself.
  const Access access = accessFor(machine, folder);
  if (Win32Error rc = restrict(folder, access, access.folderMode(), error)) return rc;
  std::string text;
  for (const auto& entry : entries) text += line(entry);
  AtomicFileWriter writer;
  Win32Error rc = writer.open(file, access.fileMode());
  // Owner and group are set on the open descriptor before any verifier is written, so the content
  // is never in a file with the wrong owner. With neither to change, the call is skipped.
  if (!rc && (access.owner != static_cast<uid_t>(-1) || access.group) &&
      fchown(writer.fd(), access.owner, access.group ? *access.group : static_cast<gid_t>(-1)) != 0)
    rc = win32ErrorFromErrno(errno);
  // Sets the exact mode on the descriptor, whatever the umask took away when the file was created.
  if (!rc && fchmod(writer.fd(), access.fileMode()) != 0) rc = win32ErrorFromErrno(errno);
  if (!rc) rc = writer.write(text);
  if (!rc) rc = writer.commit(Durability::Flush);
  if (rc) {
    writer.abandon();
    *error = "cannot write " + file.string() + ": " + win32ErrorText(rc);
  }
  return rc;
}

bool sameName(std::string_view a, std::string_view b) { return accountNameKey(a) == accountNameKey(b); }

// On ERROR_SUCCESS `account` is filled, which is why the callers dereference it without another
// test.
Win32Error changeCheck(const Machine& machine, std::string_view name, std::optional<Account>* account,
                       std::string* error) {
  if (!machine.isAdministrator()) {
    *error = "only an administrator of the machine may change account passwords";
    return ERROR_ACCESS_DENIED;
  }
  *account = findAccount(machine, name);
  if (!*account) {
    *error = "the machine has no account called '" + std::string(name) + "'";
    return ERROR_NONE_MAPPED;
  }
  return ERROR_SUCCESS;
}

}  // namespace

fs::path accountPasswordsFile(const Machine& machine) { return machine.stateDir() / "accounts" / "passwords"; }

// Every name comparison in this code goes through this key, so changing it changes which entries
// count as the same account.
std::string accountNameKey(std::string_view name) { return lowerAscii(name); }

std::optional<Account> findAccount(const Machine& machine, std::string_view name) {
  for (const Account& account : machine.accounts())
    if (sameName(account.name, name)) return account;
  return std::nullopt;
}

std::optional<std::vector<StoredVerifier>> readAccountVerifiers(const Machine& machine, std::string* error) {
  const fs::path file = accountPasswordsFile(machine);
  std::string bytes;
  const Win32Error rc = readWholeFile(file, bytes);
  // No file yet means no passwords yet: an empty list, not a failure, which lets the first
  // setAccountPassword create it.
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return std::vector<StoredVerifier>{};
  if (rc) {
    *error = "cannot read " + file.string() + ": " + win32ErrorText(rc);
    return std::nullopt;
  }
  return accounts::readLineRecords<StoredVerifier>(bytes, file.string(), parseLine, error);
}

// Empty comes back both for a file that could not be read and for an account without a password;
// only the first writes `error`.
std::optional<StoredVerifier> accountVerifier(const Machine& machine, std::string_view name, std::string* error) {
  auto entries = readAccountVerifiers(machine, error);
  if (!entries) return std::nullopt;
  for (auto& entry : *entries)
    if (sameName(entry.accountName, name)) return std::move(entry);
  return std::nullopt;
}

Win32Error setAccountPassword(const Machine& machine, std::string_view name, std::string_view password,
                              std::string* error) {
  std::optional<Account> account;
  if (Win32Error rc = changeCheck(machine, name, &account, error)) return rc;
  if (password.empty()) {
    *error = "an empty password is not accepted";
    return ERROR_INVALID_PASSWORD;
  }
  auto verifier = makeScramVerifier(password, error);
  if (!verifier) return ERROR_INVALID_PASSWORD;
  // The old entries are read only after the new verifier exists, and a failed read ends here,
  // before anything is written.
  auto entries = readAccountVerifiers(machine, error);
  if (!entries) return ERROR_INVALID_DATA;
  // Drops every entry whose name has the same key, so the push below leaves exactly one for the
  // account, at the end of the file.
  std::erase_if(*entries, [&](const StoredVerifier& entry) { return sameName(entry.accountName, account->name); });
  entries->push_back({account->name, *verifier});
  return writeVerifiers(machine, *entries, error);
}

Win32Error removeAccountPassword(const Machine& machine, std::string_view name, std::string* error) {
  std::optional<Account> account;
  if (Win32Error rc = changeCheck(machine, name, &account, error)) return rc;
  auto entries = readAccountVerifiers(machine, error);
  if (!entries) return ERROR_INVALID_DATA;
  // A count of zero returns before the write, so a removal that finds nothing leaves the file
  // untouched.
  if (std::erase_if(*entries, [&](const StoredVerifier& entry) { return sameName(entry.accountName, account->name); }) ==
      0) {
    *error = "the account '" + account->name + "' has no password";
    return ERROR_NOT_FOUND;
  }
  return writeVerifiers(machine, *entries, error);
}

}  // namespace winsys
