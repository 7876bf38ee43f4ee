/*
 * Serves an opened machine to one account: it converts text between UTF-8 and the machine's code
 * page, answers questions about drives, folders and accounts, and turns Windows names into host
 * files. A name goes through the path resolver first and, if it lies on a share, then gets the
 * file backend of the user's session connection. Drive changes go through updateConfig, which
 * rewrites machine.ini under a lock before it replaces the configuration and resolver held here.
 * Account questions read the file anew, while the cached remote backends have a mutex of their
 * own.
 */
#include "machine/machine_impl.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "machine/accounts.h"
#include "machine/codepage.h"
#include "machine/file_lock.h"
#include "machine/folder_layout.h"
#include "machine/presets.h"
#include "netdrive/session_connections.h"

namespace winsys::machine {
namespace fs = std::filesystem;

// The resolver is built from the members, not the parameters, which have been moved from by then.
// Members are initialised in the order of their declaration, so config_ and dir_ must be declared
// before resolver_.
MachineImpl::MachineImpl(fs::path dir, MachineConfig config, AccountEntry account, bool admin,
                         std::unique_ptr<Registry> registry)
    : dir_(std::move(dir)),
      config_(std::move(config)),
      account_(std::move(account)),
      admin_(admin),
      registry_(std::move(registry)),
      resolver_(config_.drives, dir_, config_.codePage) {}

bool MachineImpl::isNtFamily() const { return config_.version.platformId == VER_PLATFORM_WIN32_NT; }

// Text that does not fit the code page comes back as the UTF-8 it was, so there is always
// something to show. A caller that must know of the failure uses fromUtf8, which returns nothing
// instead.
std::string MachineImpl::toCodePage(const std::string& utf8) const {
  auto text = utf8ToCodePage(config_.codePage, utf8);
  return text ? *text : utf8;
}

std::optional<std::string> MachineImpl::toUtf8(std::string_view text) const {
  return codePageToUtf8(config_.codePage, text);
}

std::optional<std::string> MachineImpl::fromUtf8(std::string_view text) const {
  return utf8ToCodePage(config_.codePage, text);
}

std::vector<Account> MachineImpl::accounts() const {
  // Read afresh, so that a long-running program (the control service) sees
  // an account added by `winsys` after it started; a machine.ini that
  // cannot be read now leaves the configuration read at open to answer.
  std::string ignored;
  const std::optional<MachineConfig> fresh = loadConfig(dir_, &ignored);
  // The entries and the configuration that judges them come from the same reading, so an account
  // is not weighed against another version of the file.
  const MachineConfig& config = fresh ? *fresh : config_;
  std::vector<Account> out;
  for (const auto& entry : config.accounts)
    out.push_back(
        {entry.linuxUid, toCodePage(entry.name), entry.sid, isAdministratorAccount(config, entry), entry.groups});
  return out;
}

bool MachineImpl::isAdministratorUid(std::uint32_t uid) const {
  // A machine.ini that cannot be read now (being rewritten by another
  // process's tool) leaves the configuration read at open to answer.
  std::string ignored;
  const std::optional<MachineConfig> fresh = loadConfig(dir_, &ignored);
  const MachineConfig& config = fresh ? *fresh : config_;
  return isAdministratorAccount(config, accountFor(config, uid, nullptr));
}

std::optional<Drive> MachineImpl::drive(char letter) const {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& d : config_.drives)
    if (d.letter == upper) {
      // The caller gets a copy with an absolute folder. The held configuration keeps the path as
      // the file has it, so a later save does not turn a relative path into an absolute one.
      Drive out = d;
      out.hostPath = absoluteDriveFolder(d.hostPath, dir_);
      return out;
    }
  return std::nullopt;
}

// A letter without a drive is answered with NoRootDir, not an error, in the manner of
// GetDriveType.
DriveType MachineImpl::driveType(char letter) const {
  auto d = drive(letter);
  return d ? d->type : DriveType::NoRootDir;
}

// The letters come out in alphabetical order whatever the order of the table: drives D and C give
// "CD".
std::string MachineImpl::logicalDrives() const {
  std::string letters;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (drive(c)) letters += c;
  return letters;
}

// Starts from the file as it is now, not from config_, so that a change another process saved in
// the meantime is kept. The lock covers reading, changing and saving; if any of these fails, the
// file is not replaced and this object keeps its old state.
Win32Error MachineImpl::updateConfig(const std::function<Win32Error(MachineConfig&)>& change) {
  FileLock lock(dir_ / kLockName);
  std::string error;
  auto fresh = loadConfig(dir_, &error);
  if (!fresh) return ERROR_BADDB;
  Win32Error rc = change(*fresh);
  if (rc != ERROR_SUCCESS) return rc;
  if (!configToIni(*fresh).save(dir_ / kIniName, &error)) return ERROR_ACCESS_DENIED;
  config_ = std::move(*fresh);
  // The resolver was built from the previous drives, so without this names would go on resolving
  // to them. It reads config_ and therefore has to follow the assignment above.
  resolver_ = PathResolver(config_.drives, dir_, config_.codePage);
  return ERROR_SUCCESS;
}

// Adds a drive or replaces the one with the same letter. Everything that can be judged without the
// file is checked first, so a refused request takes no lock and leaves machine.ini untouched.
Win32Error MachineImpl::setDrive(const Drive& newDrive) {
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(newDrive.letter)));
  if (letter < 'A' || letter > 'Z') return ERROR_INVALID_PARAMETER;
  if (newDrive.type == DriveType::Unknown || newDrive.type == DriveType::NoRootDir)
    return ERROR_INVALID_PARAMETER;
  // Connecting a network drive is every user's right; the machine's own
  // disks are the administrators'.
  if (!admin_ && newDrive.type != DriveType::Remote) return ERROR_ACCESS_DENIED;
  // A share is a network drive's alone, and a drive has one place.
  if (!newDrive.remotePath.empty() &&
      (newDrive.type != DriveType::Remote || !newDrive.hostPath.empty() || !newDrive.remotePath.starts_with("\\\\")))
    return ERROR_INVALID_PARAMETER;
  if (!newDrive.hostPath.empty()) {
    std::error_code ec;
    // A relative folder is looked up below the machine directory, but it is stored as given. A
    // drive without a folder, such as an empty CD-ROM drive, skips this test.
    if (!fs::is_directory(absoluteDriveFolder(newDrive.hostPath, dir_), ec)) return ERROR_PATH_NOT_FOUND;
  }
  return updateConfig([&](MachineConfig& config) {
    Drive stored = newDrive;
    stored.letter = letter;
    // Removing the old entry first makes adding and replacing the same operation. Inserting before
    // the first greater letter keeps a sorted table sorted: D goes between C and E.
    std::erase_if(config.drives, [&](const Drive& d) { return d.letter == letter; });
    auto pos = std::find_if(config.drives.begin(), config.drives.end(),
                            [&](const Drive& d) { return d.letter > letter; });
    config.drives.insert(pos, stored);
    return ERROR_SUCCESS;
  });
}

Win32Error MachineImpl::removeDrive(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // This copy, from the configuration held since opening or the last update, serves the check of
  // rights: a user who is no administrator may remove network drives only.
  auto existing = drive(letter);
  if (!existing) return ERROR_INVALID_PARAMETER;
  if (!admin_ && existing->type != DriveType::Remote) return ERROR_ACCESS_DENIED;
  return updateConfig([&](MachineConfig& config) {
    // Asked again because updateConfig has read the file anew and another process may have removed
    // the letter already. Returning an error here keeps updateConfig from saving.
    if (!std::erase_if(config.drives, [&](const Drive& d) { return d.letter == letter; }))
      return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
  });
}

namespace {

// The process's current directory; empty when it cannot be read (removed).
fs::path processDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path() : cwd;
}

}  // namespace

NameResolution MachineImpl::resolveName(std::string_view name) const {
  // The current directory is fetched only for names that depend on it, so a full path still
  // resolves when that directory has been removed.
  const fs::path cwd = PathResolver::usesCurrentDirectory(name) ? processDirectory() : fs::path();
  return withRemoteFiles(resolver_.resolve(name, cwd, confined_));
}

// Failed resolutions and names on local drives pass through unchanged. For a share the backend is
// attached to the name; without one, the answer is replaced by a fresh result that carries only
// the error and the reason.
NameResolution MachineImpl::withRemoteFiles(NameResolution resolution) const {
  if (!resolution.name || resolution.name->remotePath.empty()) return resolution;
  const char letter = resolution.name->drive;
  std::string why;
  std::shared_ptr<FileBackend> files = sessionFiles(letter, &why);
  if (!files) {
    NameResolution out;
    out.error = ERROR_NOT_CONNECTED;
    out.reason = "'" + resolution.name->fullName + "': network drive " + std::string(1, letter) +
                 ": is not connected" + (why.empty() ? "" : " (" + why + ")");
    return out;
  }
  resolution.name->files = std::move(files);
  return resolution;
}

// Keeps one backend for each letter, tied to the key of the credential it was joined with. If key
// 7 is held and found again, the held backend is returned; if the search finds 9, the session is
// joined anew. The letter is used as it comes, so callers pass it in upper case.
std::shared_ptr<FileBackend> MachineImpl::sessionFiles(char letter, std::string* why) const {
  // One search of the user's keyring per name: it is what tells this
  // process that another one disconnected the letter or connected it anew.
  const netdrive::KeySerial key = netdrive::findCredential(*this, letter);
  // Held until the result is stored, so two threads asking for one letter do not both join the
  // session.
  std::lock_guard lock(remoteMutex_);
  if (key == 0) {
    remoteFiles_.erase(letter);
    return nullptr;
  }
  const auto held = remoteFiles_.find(letter);
  // Failures are held as well: files is then null and the reason is repeated from the entry. The
  // same key is not tried again; only a new one leads to another attempt.
  if (held != remoteFiles_.end() && held->second.credentialKey == key) {
    if (why) *why = held->second.failure;
    return held->second.files;
  }
  RemoteSession joined;
  joined.credentialKey = key;
  joined.files = netdrive::joinSessionConnection(*this, letter, key, &joined.failure);
  if (why) *why = joined.failure;
  std::shared_ptr<FileBackend> files = joined.files;
  remoteFiles_[letter] = std::move(joined);
  return files;
}

// Stores a backend that is already connected, or forgets the letter when `files` is null. The key
// has to be the one findCredential reports, since sessionFiles drops or replaces an entry whose
// key no longer matches.
void MachineImpl::setRemoteFiles(char letter, std::shared_ptr<FileBackend> files, std::int32_t credentialKey) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::lock_guard lock(remoteMutex_);
  if (files)
    remoteFiles_[letter] = RemoteSession{std::move(files), credentialKey, {}};
  else
    remoteFiles_.erase(letter);
}

std::shared_ptr<FileBackend> MachineImpl::remoteFiles(char letter) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return sessionFiles(letter, nullptr);
}

NameResolution MachineImpl::resolveNameIn(const fs::path& folder, std::string_view name) const {
  return resolver_.resolveIn(folder, name, confined_);
}

std::optional<fs::path> MachineImpl::hostPath(std::string_view name) const {
  auto resolved = resolveName(name);
  // A name on a network drive has no host path.
  if (!resolved.name || resolved.name->remote()) return std::nullopt;
  return std::move(resolved.name->host);
}

bool MachineImpl::touchesMachineFiles(const fs::path& hostPath) const {
  return resolver_.touchesMachineFiles(hostPath);
}

std::optional<std::string> MachineImpl::entryRefusal(const fs::path& hostPath, std::string_view name) const {
  return resolver_.entryRefusal(hostPath, name, confined_);
}

std::optional<std::string> MachineImpl::windowsPath(const fs::path& hostPath) const {
  return resolver_.windowsPath(hostPath);
}

// A folder outside every drive has no Windows name, so its host path is given instead. An empty
// text means that the directory could not be read.
std::string MachineImpl::currentDirectory() const {
  const fs::path cwd = processDirectory();
  if (cwd.empty()) return {};
  if (auto windows = windowsPath(cwd)) return *windows;
  return toCodePage(cwd.string());
}

FolderContext MachineImpl::folders() const {
  FolderContext context = folderContext(config_.preset, toCodePage(account_.name));
  // The context starts from the preset's folders; the Windows folder recorded in this machine's
  // own configuration takes precedence over them.
  context.systemRoot = config_.windowsDir;
  return context;
}

std::string MachineImpl::profileDirectory() const { return folders().userProfile; }

std::string MachineImpl::tempDirectory() const {
  std::string temp = expandFolderTemplate(config_.tempDir, folders());
  // The result ends in a backslash, as GetTempPath gives it, so a file name can be appended
  // directly: "C:\TEMP" becomes "C:\TEMP\".
  if (temp.empty() || temp.back() != '\\') temp += '\\';
  return temp;
}

std::optional<std::string> MachineImpl::specialFolder(int csidl) const {
  auto info = specialFolderInfo(csidl);
  if (!info || info->scope == FolderScope::Virtual) return std::nullopt;
  // Folders common to all users are looked up in the machine's hive, the others in the current
  // user's. Virtual folders were turned away above because they have no directory.
  const HKEY root = info->scope == FolderScope::Common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  // The shell takes "User Shell Folders" first (it may hold %USERPROFILE%)
  // and falls back to the "Shell Folders" it keeps up to date.
  if (auto value = readString(*registry_, root, kUserShellFoldersKey, info->valueName))
    if (!value->empty()) return expandFolderTemplate(*value, folders());
  // An empty value counts as missing in both keys. This second value is returned as it stands;
  // only the first is treated as a template.
  if (auto value = readString(*registry_, root, kShellFoldersKey, info->valueName))
    if (!value->empty()) return *value;
  return std::nullopt;
}

SeedFacts MachineImpl::seedFacts() const {
  SeedFacts facts;
  // Points into this object and copies nothing, so the facts must not outlive the machine, and a
  // later updateConfig shows through them.
  facts.config = &config_;
  facts.registeredOwner = registeredOwner();
  facts.registeredOrganization = registeredOrganization();
  facts.computerName = computerName();
  return facts;
}

}  // namespace winsys::machine
