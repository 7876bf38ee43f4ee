// A Windows machine held in a directory: its personality (machine.ini), its
// registry (registry.db), its drives (drives/C ...) and its state (state/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"
#include "winsys/file_backend.h"
#include "winsys/registry.h"
#include "winsys/resolved_name.h"

namespace winsys {

// CreateProcess's code for a file the host cannot run (for example a PE
// program); belongs with the other codes in errors.h once that file takes it.
inline constexpr Win32Error ERROR_BAD_EXE_FORMAT = 193;

enum class OsPreset { Win95, Win95Osr2, Win98, Win98Se, Nt4, W2k };

inline constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

// What GetVersionEx reports. On the 95 family `buildNumber` carries the major
// and minor version in its high word, as those systems fill it.
struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t platformId = 0;
  std::string csdVersion;
};

// GetDriveType codes.
enum class DriveType : std::uint32_t {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

struct Drive {
  char letter = 'C';                 // upper case
  DriveType type = DriveType::Fixed;
  std::filesystem::path hostPath;    // empty for a drive without a medium, and for a network drive
  // A network drive connected to a share names it, "\\server\share" (code
  // page), and has no host path. A remote drive may instead stand for a host
  // folder (a share the host has mounted); its names are then host files.
  std::string remotePath = {};
};

struct InitOptions {
  OsPreset os = OsPreset::W2k;
  std::string userName;              // default: the Linux user's name (UTF-8)
  std::string computerName;          // default: derived from the host name (UTF-8)
  std::uint16_t languageId = 0x0409;
  std::uint32_t codePage = 1252;
  std::string registeredOrganization;  // UTF-8; the registered owner is the user name
  std::string administratorsLinuxGroup;  // members of this Linux group are administrators
};

// One of the machine's accounts: each Linux user who used the machine.
struct Account {
  std::uint32_t linuxUid = 0;
  std::string name;                 // in the machine's code page
  std::string sid;
  bool isAdministrator = false;     // by the machine's rules (WINSYS_PLAIN_USER not applied)
  std::vector<std::string> groups;  // the groups machine.ini's Groups list names (UTF-8)
};

std::optional<OsPreset> parseOsPreset(std::string_view name);  // "win95", "nt4", ...
std::string_view osPresetName(OsPreset preset);
// The name Windows gives itself ("Windows 98", "Windows 2000 Professional").
std::string_view osProductName(OsPreset preset);
// Whether a machine can use the code page (the host converts it both ways).
bool isSupportedCodePage(std::uint32_t codePage);
// "fixed", "cdrom", "removable", "remote", "ramdisk" and back.
std::optional<DriveType> parseDriveType(std::string_view name);
std::string_view driveTypeName(DriveType type);

class Machine {
 public:
  // Creates a new machine in `dir`, which must be missing or empty.
  static std::unique_ptr<Machine> create(const std::filesystem::path& dir, const InitOptions& options,
                                         std::string* error);
  // Opens an existing machine.
  static std::unique_ptr<Machine> open(const std::filesystem::path& dir, std::string* error);
  // The machine a tool works on: `--machine DIR` when given, else
  // $WINSYS_MACHINE, else the default machine in the user's data directory,
  // created on first use.
  static std::unique_ptr<Machine> openForTool(const std::optional<std::filesystem::path>& cliDir,
                                              std::string* error);
  // As openForTool, but never creates the default machine: nothing (and a
  // message saying how to make one) when it does not exist yet. For programs
  // that only use a machine someone set up, such as a client library.
  static std::unique_ptr<Machine> openExistingForTool(const std::optional<std::filesystem::path>& cliDir,
                                                      std::string* error);
  static std::filesystem::path defaultMachineDir();
  // The folder openForTool and openExistingForTool open, without opening it:
  // `--machine DIR`, else $WINSYS_MACHINE, else the default machine's.
  static std::filesystem::path dirForTool(const std::optional<std::filesystem::path>& cliDir);

  virtual ~Machine() = default;

  virtual const std::filesystem::path& dir() const = 0;
  virtual OsPreset preset() const = 0;
  virtual OsVersion osVersion() const = 0;
  virtual bool isNtFamily() const = 0;
  virtual std::string computerName() const = 0;
  virtual std::string userName() const = 0;
  virtual std::uint16_t languageId() const = 0;
  virtual std::uint32_t codePage() const = 0;
  virtual std::string registeredOwner() const = 0;         // code page
  virtual std::string registeredOrganization() const = 0;  // code page

  // Text at the host boundary: the machine's code page to UTF-8 and back;
  // nothing when a character has no equivalent.
  virtual std::optional<std::string> toUtf8(std::string_view text) const = 0;
  virtual std::optional<std::string> fromUtf8(std::string_view text) const = 0;

  // Accounts: the Linux user running this process is the current account.
  // WINSYS_PLAIN_USER=1 in the environment makes it a plain user.
  virtual bool isAdministrator() const = 0;
  virtual std::string userSid() const = 0;
  virtual std::vector<Account> accounts() const = 0;
  // The Linux user who created the machine: its owner.
  virtual std::uint32_t ownerUid() const = 0;
  // The Linux group whose members are administrators; empty when none is named.
  virtual std::string administratorsLinuxGroup() const = 0;
  // Whether the Linux user `uid` (another process's, say a server's caller)
  // is an administrator by the machine's rules: root, the owner, a member of
  // the administrators' Linux group, or an account whose groups name
  // Administrators. machine.ini is read again for each question, so a change
  // of the accounts applies to a running server's next caller.
  virtual bool isAdministratorUid(std::uint32_t uid) const = 0;

  virtual Registry& registry() = 0;

  // Drives.
  virtual std::vector<Drive> drives() const = 0;
  virtual std::optional<Drive> drive(char letter) const = 0;
  virtual DriveType driveType(char letter) const = 0;
  virtual std::string logicalDrives() const = 0;  // "ACD"
  // Adds or replaces a drive and records it in machine.ini; `hostPath` may be
  // empty (a drive without a medium) or relative to the machine directory.
  // ERROR_INVALID_PARAMETER for a letter outside A-Z, ERROR_PATH_NOT_FOUND
  // for a host folder that does not exist, ERROR_ACCESS_DENIED for a plain user.
  virtual Win32Error setDrive(const Drive& drive) = 0;
  // ERROR_INVALID_PARAMETER for a letter the machine does not have.
  virtual Win32Error removeDrive(char letter) = 0;

  // The file sessions of this process on the session's network drives: the
  // back end through which names on the drive's letter are read and written
  // (network_drives.h connects and disconnects them). `credentialKey` is the
  // keyring serial of the session's credential the back end was made with.
  // Null `files` ends the letter's session here; files still open on it
  // keep their own reference and finish on their own.
  // remoteFiles (and every name resolved on the letter) checks the session's
  // key first: gone, the letter is not connected; another than the one this
  // process holds (or none held), the process joins the session's connection
  // with it, once. A remote drive the session has no connection of, or whose
  // server no longer takes the credential, resolves to ERROR_NOT_CONNECTED.
  virtual void setRemoteFiles(char letter, std::shared_ptr<FileBackend> files, std::int32_t credentialKey = 0) = 0;
  virtual std::shared_ptr<FileBackend> remoteFiles(char letter) const = 0;

  // The one name resolver. A name is a drive path (C:\WINDOWS\setup.ini,
  // C:setup.ini), a rooted path (\WINDOWS: on the current drive), a host
  // path (/srv/x) or a relative name, which is taken from the process's
  // current directory as the machine sees it (on a drive when the directory
  // lies on one). "\" and "/" separate folders in every form; "." and ".."
  // are applied, and ".." stops at a drive's root as on Windows. Existing
  // names are matched without regard to case. A host path that lands in a
  // drive's folder becomes that drive's path, so the drive's rules hold for
  // it. Refused (ERROR_ACCESS_DENIED): the machine's own files (machine.ini,
  // registry.db, state/, the machine folder itself), and every host path
  // while names are confined to the drives.
  virtual NameResolution resolveName(std::string_view name) const = 0;
  // A relative name inside a host folder the user chose (the folder of the
  // program or of its script), resolved as above. While names are confined
  // to the drives, ".." stops at that folder instead of leaving it.
  virtual NameResolution resolveNameIn(const std::filesystem::path& folder, std::string_view name) const = 0;
  // The host path of a name (resolveName's), or nothing.
  virtual std::optional<std::filesystem::path> hostPath(std::string_view name) const = 0;
  // True for the machine's own files and folders (what resolveName refuses)
  // and for a host folder that holds the machine's folder: neither may be
  // deleted, moved, renamed or written over by a file operation.
  virtual bool touchesMachineFiles(const std::filesystem::path& hostPath) const = 0;
  // Whether an entry found on the host rather than named (a wildcard's
  // match, an entry met inside a folder being copied) may be used as the
  // same name given by itself may: the reason it is refused (it is, or its
  // link leads to, one of the machine's own files; or it lies or leads off
  // the drives while names are confined to them), naming it as `name`; or
  // nothing when it may be used.
  virtual std::optional<std::string> entryRefusal(const std::filesystem::path& hostPath,
                                                  std::string_view name) const = 0;

  // Confinement: while on, resolveName refuses every name outside the
  // drives. Off when the machine is opened; a script runner switches it on
  // for a run when asked to or when machine.ini says so
  // (scriptsConfinedToDrives).
  virtual void setConfinedToDrives(bool confined) = 0;
  virtual bool confinedToDrives() const = 0;
  // machine.ini [Scripts] ConfineToDrives=yes.
  virtual bool scriptsConfinedToDrives() const = 0;
  // Host path back to a Windows path, when it lies on one of the drives.
  virtual std::optional<std::string> windowsPath(const std::filesystem::path& hostPath) const = 0;
  // The process's current directory as a Windows path when it lies on a
  // drive, else as the host path.
  virtual std::string currentDirectory() const = 0;

  // The host file a program name stands for, searched as Windows searches
  // it: a path (Windows or POSIX) as given; a bare name in `programDir` (a
  // Windows path, may be empty), the current directory, the system
  // directory, the Windows directory and the host PATH (the system's default
  // path for a program with raised privileges); names compared
  // without regard to case; ".exe" added when the name has no extension.
  // The system programs of the machine (REGEDIT.EXE, RUNDLL32.EXE, ...) are
  // our own binaries in toolsDirectory(): a name that is not on the machine
  // but names one of them in the Windows or system directory (or bare) runs
  // that binary.
  // While names are confined to the drives, every path searched goes
  // through resolveName's confinement (a program on a drive that is a link
  // off the drives is not found) and the host PATH is not searched at all.
  virtual std::optional<std::filesystem::path> findProgram(std::string_view name,
                                                           std::string_view programDir = {}) const = 0;

  // Directories, as Windows paths without a final backslash.
  virtual std::string windowsDirectory() const = 0;
  virtual std::string systemDirectory() const = 0;
  virtual std::string tempDirectory() const = 0;     // as GetTempPath gives it, with the final backslash
  virtual std::string programFilesDirectory() const = 0;
  virtual std::string profileDirectory() const = 0;  // the current account's profile (95 family: the Windows directory)
  // The file-system path of a special folder (CSIDL value), from the
  // registry's Shell Folders; nothing for virtual folders and unknown ids.
  virtual std::optional<std::string> specialFolder(int csidl) const = 0;

  // The machine's state directory for services, devices and the like.
  virtual std::filesystem::path stateDir() const = 0;
};

// Where our own system programs (winsys, regedit, rundll32, ...) and
// modules (winsys-smb.so, ...) live: the directory of the running
// executable, or $WINSYS_TOOLS_DIR when set. A program with raised
// privileges (winsys/privileges.h) takes neither: it uses the folder the
// package is installed in.
std::filesystem::path toolsDirectory();

// A command line cut into arguments as Windows cuts it: the program name up
// to the first blank (or inside its quotes); then blanks separate arguments,
// quotes group, 2n backslashes before a quote give n backslashes, 2n+1 give n
// and a literal quote, and "" inside quotes gives a literal quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

struct ProcessResult {
  Win32Error status = ERROR_SUCCESS;  // ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT, ...
  int exitCode = 0;                   // valid when status is ERROR_SUCCESS
  std::filesystem::path program;      // the host file that ran
};
// Runs a Windows command line (code page text) as a host process on the
// machine and waits for it to end. A program name with blanks may come
// without quotes: the longest leading part of the line that names a program
// is the program. The child sees WINSYS_MACHINE set to this
// machine, so our tools it starts use the same machine.
ProcessResult runCommandLine(const Machine& machine, std::string_view commandLine);

// What a restart does: volatile keys are dropped, then the RunOnce entries
// run: on the 95 family HKLM RunServicesOnce first, then HKLM RunOnce, then
// the current account's HKCU RunOnce, each key's values in enumeration
// order. Each entry is removed before its program starts; one that cannot be
// removed does not run. Run and RunServices entries start resident programs
// at logon and are not run.
struct RestartEntry {
  std::string key;          // "HKEY_LOCAL_MACHINE\...\RunOnce"
  std::string valueName;
  std::string commandLine;
  ProcessResult result;     // status is the removal's failure when removal failed
};
struct RestartReport {
  // The services stop first and the automatic ones start again after the
  // volatile keys went (winsys/services.h); the first failure of either.
  Win32Error services = ERROR_SUCCESS;
  Win32Error volatileKeys = ERROR_SUCCESS;
  // The session's record (winsys/session.h) could not be written.
  Win32Error session = ERROR_SUCCESS;
  std::vector<RestartEntry> entries;
  bool allSucceeded() const;  // every entry started (whatever its exit code)
};
RestartReport restartMachine(Machine& machine);

}  // namespace winsys
