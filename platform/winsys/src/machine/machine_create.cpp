// Creating a machine: machine.ini, the drive C: tree of the chosen Windows,
// the registry with what a fresh installation holds, and state/.
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "machine/accounts.h"
#include "machine/codepage.h"
#include "machine/file_lock.h"
#include "machine/folder_layout.h"
#include "machine/machine_impl.h"
#include "winsys/newdev.h"
#include "winsys/pci_bus.h"
#include "machine/presets.h"
#include "session/session_record.h"
#include "winsys/services.h"
#include "winsys/session.h"

namespace winsys::machine {
namespace fs = std::filesystem;
namespace {

// Takes the first label of the host name, upper-cased and cut to 15 characters, with a dash for
// each character outside letters, digits, dash and underscore: "web+01.example.org" gives
// "WEB-01".
std::string defaultComputerName() {
  // The buffer starts zeroed and gethostname is told of one byte less, so the text stays
  // terminated even if a long name is cut off.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) return "HALVANE";
  std::string name;
  for (const char* p = host; *p && *p != '.' && name.size() < 15; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    name += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(std::toupper(c)) : '-';
  }
  // A host name that begins with a dot leaves nothing to use, hence the same fallback as for a
  // failed call.
  return name.empty() ? "HALVANE" : name;
}

// Characters Windows refuses in account and computer names.
bool validName(std::string_view name, std::string_view forbidden) {
  if (name.empty() || name.size() > 256) return false;
  // The bytes are taken as unsigned so that those of non-ASCII UTF-8 characters are not mistaken
  // for control characters. Whether such characters fit the machine's code page is checked
  // separately in checkOptions.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// Fills in missing names as well as checking them, which is why the options are taken by
// reference. Each default is set before its check, so a name derived from the Linux account or
// host meets the same rules as one that was given.
bool checkOptions(InitOptions& options, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (!isSupportedCodePage(options.codePage))
    return fail("code page " + std::to_string(options.codePage) + " is not supported (iconv knows no " +
                iconvCharsetName(options.codePage) + ")");
  if (options.languageId == 0) return fail("language id 0 is not a language");
  if (options.userName.empty()) options.userName = linuxUserName(currentLinuxUid());
  if (!validName(options.userName, "\"/\\[]:;|=,+*?<>"))
    return fail("user name '" + options.userName + "' is not a valid account name (empty, or one of \"/\\[]:;|=,+*?<> in it)");
  if (options.computerName.empty()) options.computerName = defaultComputerName();
  // Stricter than the account name: blanks and dots are refused too. Upper-casing follows the
  // check, so a refused name is reported as it was typed.
  if (!validName(options.computerName, "\"/\\[]:;|=,+*?<> ."))
    return fail("computer name '" + options.computerName + "' is not a valid computer name (empty, or blanks, dots or one of \"/\\[]:;|=,+*?<> in it)");
  for (char& c : options.computerName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // buildMachine dereferences the conversions of these texts without testing them. It may do so
  // only because each one is proved convertible here; a text newly converted there needs its place
  // in this list.
  for (const auto* text : {&options.userName, &options.computerName, &options.registeredOrganization})
    if (!utf8ToCodePage(options.codePage, *text))
      return fail("'" + *text + "' cannot be written in code page " + std::to_string(options.codePage));
  return true;
}

// Expects options that checkOptions has completed. Nothing is written to disk here; the result
// describes the machine that buildMachine then lays out.
MachineConfig initialConfig(const InitOptions& options) {
  const PresetFacts& facts = presetFacts(options.os);
  MachineConfig config;
  config.preset = options.os;
  config.version = facts.version;
  config.computerName = options.computerName;
  config.registeredOwner = options.userName;
  config.registeredOrganization = options.registeredOrganization;
  config.languageId = options.languageId;
  config.codePage = options.codePage;
  config.machineSid = newMachineSid();
  config.windowsDir = std::string(facts.windowsDir);
  config.systemDir = std::string(facts.systemDir);
  config.tempDir = std::string(facts.tempDir);
  config.programFilesDir = "C:\\Program Files";
  config.creatorUid = currentLinuxUid();
  config.administratorsLinuxGroup = options.administratorsLinuxGroup;
  // The creator has to be the first account: buildMachine uses accounts.front() for the profile
  // folders and for the identity that fills the registry. The SID is derived from the machine SID
  // and the uid, so machineSid must be set before this.
  config.accounts.push_back({config.creatorUid, options.userName,
                             accountSid(config.machineSid, config.creatorUid),
                             {std::string(kAdministrators)}});
  // The host path is relative and is resolved against the machine directory, where buildMachine
  // creates the same drives/C. The CD-ROM drive starts without a folder behind it.
  config.drives.push_back({'C', DriveType::Fixed, "drives/C", {}});
  config.drives.push_back({'D', DriveType::CdRom, "", {}});
  return config;
}

// Builds everything but machine.ini, which is written last: a directory
// without it is no machine, whatever else it holds.
bool buildMachine(const fs::path& dir, const MachineConfig& config, std::string* error) {
  // The steps build on each other: the host folders first, then a resolver over the drives to turn
  // Windows folder names into host paths, then the registry, and last the file that makes the
  // directory a machine.
  std::error_code ec;
  for (const char* sub : {"drives/C", "state"}) {
    // create_directories makes missing parents too, so "drives" comes with drives/C, and a
    // directory that is already there is no error.
    fs::create_directories(dir / sub, ec);
    if (ec) {
      if (error) *error = "cannot create " + (dir / sub).string() + ": " + ec.message();
      return false;
    }
  }
  // The configuration holds UTF-8, while the resolver, the folder templates and the registry seed
  // work with text in the machine's code page, hence this conversion and those for the seed facts
  // below.
  const std::string userName = *utf8ToCodePage(config.codePage, config.accounts.front().name);
  PathResolver resolver(config.drives, dir, config.codePage);
  std::vector<std::string> windowsDirs = machineDirectories(config.preset);
  for (auto& d : profileDirectories(config.preset, userName)) windowsDirs.push_back(d);
  FolderContext folders = folderContext(config.preset, userName);
  // The temporary folder may be a template that names %USERPROFILE%, so it is expanded for the
  // creator before it can be created like the others.
  windowsDirs.push_back(expandFolderTemplate(config.tempDir, folders));
  for (const auto& windowsDir : windowsDirs) {
    auto host = resolver.hostPath(windowsDir, {}, false);  // drive paths: no current directory needed
    if (host) fs::create_directories(*host, ec);
    // Two failures meet here: a name the resolver cannot place, and a folder the system will not
    // create. Only the second has a system reason, since ec is clear after each successful round.
    if (!host || ec) {
      if (error) *error = "cannot create the folder " + windowsDir + (ec ? ": " + ec.message() : "");
      return false;
    }
  }

  // The installation itself runs with administrator rights.
  RegistryIdentity identity{config.accounts.front().sid, true, config.codePage,
                            isNtFamily(config.preset) ? kMaxValueNameCharsNt : kMaxValueNameChars95};
  // The limit on value names in the identity above depends on the Windows family of the preset, so
  // the seed is written under the same limit that the identity carries.
  Win32Error rc = ERROR_SUCCESS;
  auto registry = Registry::open(dir / kRegistryName, identity, &rc);
  if (!registry) {
    if (error) *error = "cannot create the registry " + (dir / kRegistryName).string() + ": " + win32ErrorText(rc);
    return false;
  }
  SeedFacts facts;
  facts.config = &config;
  facts.registeredOwner = *utf8ToCodePage(config.codePage, config.registeredOwner);
  facts.registeredOrganization = *utf8ToCodePage(config.codePage, config.registeredOrganization);
  facts.computerName = *utf8ToCodePage(config.codePage, config.computerName);
  std::string temp = expandFolderTemplate(config.tempDir, folders);
  // Both hives are filled inside one transaction, and the user's hive is begun only when the
  // machine's succeeded. The first failing status is returned from the lambda and becomes the
  // message below.
  rc = registry->transaction([&] {
    Win32Error status = seedMachineHive(*registry, facts);
    return status == ERROR_SUCCESS ? seedUserHive(*registry, facts, folders, temp) : status;
  });
  if (rc != ERROR_SUCCESS) {
    if (error) *error = "cannot fill the registry: " + std::string(win32ErrorText(rc));
    return false;
  }
  // Lets go of the registry before machine.ini appears, so that whoever opens the new machine,
  // Machine::create first of all, does not meet this handle still open.
  registry.reset();
  return configToIni(config).save(dir / kIniName, error);
}

// Removes what a failed creation left, keeping a directory that existed.
void cleanUp(const fs::path& dir, bool dirExisted) {
  // Removal errors are ignored on purpose: the caller already has the message about what went
  // wrong, and a second failure should not replace it.
  std::error_code ec;
  if (!dirExisted) {
    fs::remove_all(dir, ec);
    return;
  }
  // Machine::create accepts an existing directory only when it is empty, so its present contents
  // come from the failed creation. The directory itself stays because the user made it.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    fs::remove_all(it->path(), ec);
}

}  // namespace
}  // namespace winsys::machine

namespace winsys {
namespace fs = std::filesystem;

// Checks the options before touching the disk, then accepts only a new or empty directory, builds
// the machine and opens it in the ordinary way. The options are copied because checkOptions
// completes them, while the caller's stay as given.
std::unique_ptr<Machine> Machine::create(const fs::path& dirGiven, const InitOptions& given,
                                         std::string* error) {
  InitOptions options = given;
  if (!machine::checkOptions(options, error)) return nullptr;
  std::error_code ec;
  fs::path dir = fs::absolute(dirGiven, ec);
  if (ec) dir = dirGiven;
  // Noted before anything is created, because cleanUp needs it later to choose between emptying
  // the directory and removing it altogether.
  const bool existed = fs::exists(dir, ec);
  if (existed) {
    if (!fs::is_directory(dir, ec)) {
      if (error) *error = dir.string() + " exists and is not a directory";
      return nullptr;
    }
    // Asked before the test for emptiness: a directory with a machine is not empty either, and
    // this order gives the more exact message.
    if (fs::exists(dir / machine::kIniName, ec)) {
      if (error) *error = dir.string() + " holds a machine already";
      return nullptr;
    }
    if (!fs::is_empty(dir, ec)) {
      if (error) *error = dir.string() + " is not empty; a machine is created in a new or empty directory";
      return nullptr;
    }
  } else if (!fs::create_directories(dir, ec) || ec) {
    if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
    return nullptr;
  }
  machine::MachineConfig config = machine::initialConfig(options);
  if (!machine::buildMachine(dir, config, error)) {
    machine::cleanUp(dir, existed);
    return nullptr;
  }
  // Opening reads back the files just written, so the caller gets a Machine made the same way as
  // for any later use. The steps after this need the opened machine and are skipped when opening
  // fails.
  auto created = open(dir, error);
  if (created) rebuildPciHardwareTree(*created, nullptr);  // the hardware tree of its bus
  // The folder every account keeps its session programs' list in is made
  // now by the owner: on a shared machine the plain accounts could not.
  if (created) session::prepareProgramListDir(*created);
  // Windows 2000 has the device installation library (newdev.h).
  if (created && created->preset() == OsPreset::W2k && DeviceInstallLibrary::install(*created, error) != ERROR_SUCCESS) {
    // The machine is released before its directory is removed, so that its registry is no longer
    // in use when the files go. The pointer returned below is then null.
    created.reset();
    machine::cleanUp(dir, existed);
  }
  return created;
}

// Only works out a path; nothing is created. A relative XDG_DATA_HOME is passed over, as the XDG
// base directory rules ask, and without a usable HOME the uid in the temporary path keeps users
// apart.
fs::path Machine::defaultMachineDir() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome == '/') return fs::path(dataHome) / "halvane" / "machine";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "halvane" / "machine";
  return fs::temp_directory_path() / ("halvane-" + std::to_string(::getuid())) / "machine";
}

namespace {
// The machine a tool was told to use: --machine, else $WINSYS_MACHINE.
std::optional<fs::path> namedMachineDir(const std::optional<fs::path>& cliDir) {
  if (cliDir) return cliDir;
  const char* fromEnvironment = std::getenv("WINSYS_MACHINE");
  // A variable that is set but empty counts as unset, so it leads to the default machine and not
  // to an empty path.
  if (fromEnvironment && *fromEnvironment) return fs::path(fromEnvironment);
  return std::nullopt;
}
}  // namespace

fs::path Machine::dirForTool(const std::optional<fs::path>& cliDir) {
  return namedMachineDir(cliDir).value_or(defaultMachineDir());
}

// A machine a tool opens runs: its manager starts (with the automatic
// services) when it does not run yet. Cheap when it runs or has nothing to start.
// A machine that is shut down is refused, except to the machine's own tool.
static std::unique_ptr<Machine> startedForTool(std::unique_ptr<Machine> machine, std::string* error) {
  // A null machine falls through to the end, which lets callers pass the result of open() directly
  // and keep the error it set. The off state is tested before the start, so opening a machine that
  // was shut down does not bring it back up.
  if (machine && machineIsOff(*machine)) {
    if (toolMayOpenOffMachine()) return machine;
    if (error)
      *error = "the machine " + machine->dir().string() +
               " is shut down; start it with: winsys start --machine " + machine->dir().string();
    return nullptr;
  }
  if (machine && startMachineOnToolOpen()) ensureMachineRunning(*machine);
  return machine;
}

// Only the default machine is ever created here. A directory named by the user is opened or the
// call fails, so a mistyped path does not turn into a new machine.
std::unique_ptr<Machine> Machine::openForTool(const std::optional<fs::path>& cliDir, std::string* error) {
  if (auto named = namedMachineDir(cliDir)) return startedForTool(open(*named, error), error);

  // The default machine comes into being on first use; the lock keeps two
  // tools started at once from both creating it.
  const fs::path dir = defaultMachineDir();
  std::error_code ec;
  // A first look without the lock keeps the usual case, an existing machine, free of locking.
  // machine.ini is the sign to look for because creation writes it last.
  if (!fs::exists(dir / machine::kIniName, ec)) {
    // The parent has to exist first because the lock file lives there. It cannot lie in the
    // machine directory, as create refuses a directory that is not empty.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) {
      if (error) *error = "cannot create " + dir.parent_path().string() + ": " + ec.message();
      return nullptr;
    }
    machine::FileLock lock(dir.parent_path() / "machine.lock");
    // Looks again under the lock: another tool may have finished creating the machine since the
    // first look. In that case nothing is created and the call goes on to open it below.
    if (!fs::exists(dir / machine::kIniName, ec)) {
      auto created = create(dir, InitOptions{}, error);
      if (!created) return nullptr;
      return created;
    }
  }
  return startedForTool(open(dir, error), error);
}

// For tools that should not bring a machine into being: it chooses the directory as openForTool
// does, but a missing default machine is an error.
std::unique_ptr<Machine> Machine::openExistingForTool(const std::optional<fs::path>& cliDir, std::string* error) {
  if (auto named = namedMachineDir(cliDir)) return startedForTool(open(*named, error), error);
  const fs::path dir = defaultMachineDir();
  std::error_code ec;
  if (!fs::exists(dir / machine::kIniName, ec)) {
    if (error)
      *error = "no machine: neither --machine nor WINSYS_MACHINE names one, and the default machine " +
               dir.string() + " does not exist (create it with: winsys init)";
    return nullptr;
  }
  return startedForTool(open(dir, error), error);
}

}  // namespace winsys
