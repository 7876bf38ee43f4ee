// Opening a machine for the account of the Linux user running the process.
#include <system_error>

#include "machine/accounts.h"
#include "machine/file_lock.h"
#include "machine/folder_layout.h"
#include "machine/machine_impl.h"
#include "machine/presets.h"

namespace winsys::machine {
namespace fs = std::filesystem;

// Takes no lock itself: a caller that writes the file back must hold the machine's lock from this
// read to the save.
std::optional<MachineConfig> loadConfig(const fs::path& dir, std::string* error) {
  const fs::path iniFile = dir / kIniName;
  std::error_code ec;
  // A folder that cannot be examined also ends here, because the error_code overload returns false
  // instead of throwing.
  if (!fs::exists(iniFile, ec)) {
    if (error)
      *error = dir.string() + " holds no machine (no " + std::string(kIniName) +
               "); create one with: winsys init " + dir.string();
    return std::nullopt;
  }
  auto ini = IniFile::load(iniFile, error);
  if (!ini) return std::nullopt;
  auto format = ini->get("Machine", "Format");
  // A missing Format entry passes. A present one is compared as text, so even a leading zero makes
  // it differ.
  if (format && *format != std::to_string(kMachineFormat)) {
    if (error)
      *error = iniFile.string() + ": [Machine] Format " + *format + " is not format " +
               std::to_string(kMachineFormat) + " that this program reads";
    return std::nullopt;
  }
  return configFromIni(*ini, iniFile.string(), error);
}

namespace {

// Records a new account in machine.ini. A machine another user created may
// not be writable for this one; the account then lives for this process
// only, with the same SID every time.
void recordAccount(const fs::path& dir, const AccountEntry& account) {
  // Taken before the read and held through the save, so that an entry written by another lock
  // holder is not overwritten with an older copy.
  FileLock lock(dir / kLockName);
  std::string ignored;
  auto config = loadConfig(dir, &ignored);
  if (!config) return;
  // Another process of the same user may have recorded the account since openMachine read the
  // file; a second entry for the uid must not be added.
  for (const auto& existing : config->accounts)
    if (existing.linuxUid == account.linuxUid) return;
  config->accounts.push_back(account);
  configToIni(*config).save(dir / kIniName, &ignored);
}

// Any failure to open the key counts as no hive, and makes openMachine run the account setup.
bool hiveExists(Registry& registry, const std::string& sid) {
  HKEY key = 0;
  if (registry.openKey(HKEY_USERS, sid, KEY_READ, &key) != ERROR_SUCCESS) return false;
  registry.closeKey(key);
  return true;
}

// What Windows does at an account's first logon: its profile folders and its
// part of the registry.
Win32Error prepareAccount(MachineImpl& machine) {
  // Folder errors are not reported: only the result of seeding the registry decides whether the
  // account is ready.
  std::error_code ec;
  for (const auto& windowsDir : profileDirectories(machine.preset(), machine.userName()))
    if (auto host = machine.hostPath(windowsDir)) fs::create_directories(*host, ec);
  if (auto temp = machine.hostPath(machine.tempDirectory())) fs::create_directories(*temp, ec);
  SeedFacts facts = machine.seedFacts();
  FolderContext folders = machine.folders();
  std::string temp = machine.tempDirectory();
  // Seeding is one transaction because openMachine takes the presence of the hive key as proof of
  // a finished setup and would not complete a partial one later.
  return machine.registry().transaction(
      [&] { return seedUserHive(machine.registry(), facts, folders, temp); });
}

}  // namespace

std::unique_ptr<MachineImpl> openMachine(const fs::path& dirGiven, std::string* error) {
  std::error_code ec;
  // Made absolute so that a later change of the process's current directory does not move the
  // machine.
  fs::path dir = fs::absolute(dirGiven, ec);
  if (ec) dir = dirGiven;
  auto config = loadConfig(dir, error);
  if (!config) return nullptr;

  bool isNew = false;
  AccountEntry account = accountFor(*config, currentLinuxUid(), &isNew);
  if (isNew) {
    recordAccount(dir, account);
    // recordAccount changes only the file, and may fail to; this copy is the one the administrator
    // check and the machine use.
    config->accounts.push_back(account);
  }
  // An administrator account can run as a plain user, but a plain account cannot gain rights here.
  const bool admin = isAdministratorAccount(*config, account) && !plainUserRequested();

  RegistryIdentity identity;
  identity.userSid = account.sid;
  identity.isAdministrator = admin;
  identity.codePage = config->codePage;
  identity.maxValueNameChars = isNtFamily(config->preset) ? kMaxValueNameCharsNt : kMaxValueNameChars95;
  Win32Error rc = ERROR_SUCCESS;
  auto registry = Registry::open(dir / kRegistryName, identity, &rc);
  if (!registry) {
    if (error)
      *error = "cannot open the registry " + (dir / kRegistryName).string() + ": " + win32ErrorText(rc);
    return nullptr;
  }
  // Copied now because `account` is moved into the machine before the hive check needs the SID.
  const std::string sid = account.sid;
  auto machine = std::make_unique<MachineImpl>(dir, std::move(*config), std::move(account), admin,
                                               std::move(registry));
  // Runs after construction, since the setup asks the finished machine for its folders, host paths
  // and registry.
  if (!hiveExists(machine->registry(), sid)) {
    rc = prepareAccount(*machine);
    if (rc != ERROR_SUCCESS) {
      if (error) *error = "cannot set up the account's registry hive: " + std::string(win32ErrorText(rc));
      return nullptr;
    }
  }
  return machine;
}

}  // namespace winsys::machine

namespace winsys {

std::unique_ptr<Machine> Machine::open(const std::filesystem::path& dir, std::string* error) {
  return machine::openMachine(dir, error);
}

}  // namespace winsys
