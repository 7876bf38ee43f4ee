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
#include "winsys/registry.h"

namespace winsys {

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
  std::filesystem::path hostPath;    // empty for a drive without a medium
};

struct InitOptions {
  OsPreset os = OsPreset::W2k;
  std::string userName;              // default: the Linux user's name
  std::string computerName;          // default: derived from the host name
  std::uint16_t languageId = 0x0409;
  std::uint32_t codePage = 1252;
};

std::optional<OsPreset> parseOsPreset(std::string_view name);  // "win95", "nt4", ...
std::string_view osPresetName(OsPreset preset);

class Machine {
 public:
  // Creates a new machine in `dir` (which must not hold one yet).
  static std::unique_ptr<Machine> create(const std::filesystem::path& dir, const InitOptions& options,
                                         std::string* error);
  // Opens an existing machine.
  static std::unique_ptr<Machine> open(const std::filesystem::path& dir, std::string* error);
  // The machine a tool works on: `--machine DIR` when given, else
  // $WINSYS_MACHINE, else the default machine in the user's data directory,
  // created on first use.
  static std::unique_ptr<Machine> openForTool(const std::optional<std::filesystem::path>& cliDir,
                                              std::string* error);
  static std::filesystem::path defaultMachineDir();

  virtual ~Machine() = default;

  virtual const std::filesystem::path& dir() const = 0;
  virtual OsPreset preset() const = 0;
  virtual OsVersion osVersion() const = 0;
  virtual bool isNtFamily() const = 0;
  virtual std::string computerName() const = 0;
  virtual std::string userName() const = 0;
  virtual std::uint16_t languageId() const = 0;
  virtual std::uint32_t codePage() const = 0;

  // Accounts: the Linux user running this process is the current account.
  virtual bool isAdministrator() const = 0;
  virtual std::string userSid() const = 0;

  virtual Registry& registry() = 0;

  // Drives.
  virtual std::vector<Drive> drives() const = 0;
  virtual std::optional<Drive> drive(char letter) const = 0;
  virtual DriveType driveType(char letter) const = 0;
  virtual std::string logicalDrives() const = 0;  // "ACD"

  // Windows path (C:\WINDOWS\setup.ini) to host path, matching existing
  // names case-insensitively; a POSIX absolute path passes through.
  // Nothing when the drive does not exist or has no medium.
  virtual std::optional<std::filesystem::path> hostPath(std::string_view windowsPath) const = 0;
  // Host path back to a Windows path, when it lies on one of the drives.
  virtual std::optional<std::string> windowsPath(const std::filesystem::path& hostPath) const = 0;

  // Directories, as Windows paths without a final backslash.
  virtual std::string windowsDirectory() const = 0;
  virtual std::string systemDirectory() const = 0;
  virtual std::string tempDirectory() const = 0;     // as GetTempPath gives it, with the final backslash
  // The file-system path of a special folder (CSIDL value), from the
  // registry's Shell Folders; nothing for virtual folders and unknown ids.
  virtual std::optional<std::string> specialFolder(int csidl) const = 0;

  // The machine's state directory for services, devices and the like.
  virtual std::filesystem::path stateDir() const = 0;
};

}  // namespace winsys
