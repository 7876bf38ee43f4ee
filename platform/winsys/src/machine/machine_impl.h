// The Machine implementation over a machine directory.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "machine/machine_config.h"
#include "machine/path_resolver.h"
#include "machine/registry_seed.h"
#include "winsys/machine.h"

namespace winsys::machine {

inline constexpr std::string_view kIniName = "machine.ini";
inline constexpr std::string_view kRegistryName = "registry.db";
inline constexpr std::string_view kLockName = "machine.lock";

class MachineImpl final : public Machine {
 public:
  MachineImpl(std::filesystem::path dir, MachineConfig config, AccountEntry account, bool admin,
              std::unique_ptr<Registry> registry);

  const std::filesystem::path& dir() const override { return dir_; }
  OsPreset preset() const override { return config_.preset; }
  OsVersion osVersion() const override { return config_.version; }
  bool isNtFamily() const override;
  std::string computerName() const override { return toCodePage(config_.computerName); }
  std::string userName() const override { return toCodePage(account_.name); }
  std::uint16_t languageId() const override { return config_.languageId; }
  std::uint32_t codePage() const override { return config_.codePage; }
  std::string registeredOwner() const override { return toCodePage(config_.registeredOwner); }
  std::string registeredOrganization() const override {
    return toCodePage(config_.registeredOrganization);
  }
  std::optional<std::string> toUtf8(std::string_view text) const override;
  std::optional<std::string> fromUtf8(std::string_view text) const override;

  bool isAdministrator() const override { return admin_; }
  std::string userSid() const override { return account_.sid; }
  std::vector<Account> accounts() const override;
  std::uint32_t ownerUid() const override { return config_.creatorUid; }
  std::string administratorsLinuxGroup() const override { return config_.administratorsLinuxGroup; }
  bool isAdministratorUid(std::uint32_t uid) const override;

  Registry& registry() override { return *registry_; }

  std::vector<Drive> drives() const override { return config_.drives; }
  std::optional<Drive> drive(char letter) const override;
  DriveType driveType(char letter) const override;
  std::string logicalDrives() const override;
  Win32Error setDrive(const Drive& drive) override;
  Win32Error removeDrive(char letter) override;
  void setRemoteFiles(char letter, std::shared_ptr<FileBackend> files, std::int32_t credentialKey = 0) override;
  std::shared_ptr<FileBackend> remoteFiles(char letter) const override;

  NameResolution resolveName(std::string_view name) const override;
  NameResolution resolveNameIn(const std::filesystem::path& folder, std::string_view name) const override;
  std::optional<std::filesystem::path> hostPath(std::string_view name) const override;
  bool touchesMachineFiles(const std::filesystem::path& hostPath) const override;
  std::optional<std::string> entryRefusal(const std::filesystem::path& hostPath,
                                          std::string_view name) const override;
  void setConfinedToDrives(bool confined) override { confined_ = confined; }
  bool confinedToDrives() const override { return confined_; }
  bool scriptsConfinedToDrives() const override { return config_.confineScriptsToDrives; }
  std::optional<std::string> windowsPath(const std::filesystem::path& hostPath) const override;
  std::string currentDirectory() const override;
  std::optional<std::filesystem::path> findProgram(std::string_view name,
                                                   std::string_view programDir) const override;

  std::string windowsDirectory() const override { return config_.windowsDir; }
  std::string systemDirectory() const override { return config_.systemDir; }
  std::string tempDirectory() const override;
  std::string programFilesDirectory() const override { return config_.programFilesDir; }
  std::string profileDirectory() const override;
  std::optional<std::string> specialFolder(int csidl) const override;

  std::filesystem::path stateDir() const override { return dir_ / "state"; }

  FolderContext folders() const;
  SeedFacts seedFacts() const;

 private:
  std::string toCodePage(const std::string& utf8) const;
  // A name on a network drive gets the drive's session, or is refused when
  // the user's session has none.
  NameResolution withRemoteFiles(NameResolution resolution) const;
  // This process's back end of the session's connection of `letter`,
  // joined when the session's key is new to it; null with `why` when the
  // letter is not connected.
  std::shared_ptr<FileBackend> sessionFiles(char letter, std::string* why) const;
  // Re-reads machine.ini under the lock, applies `change` and writes it back.
  Win32Error updateConfig(const std::function<Win32Error(MachineConfig&)>& change);

  std::filesystem::path dir_;
  MachineConfig config_;
  AccountEntry account_;
  bool admin_;
  std::unique_ptr<Registry> registry_;
  PathResolver resolver_;
  bool confined_ = false;
  // Per letter: the back end (null: joining failed, `failure` says why) and
  // the key it was made with. A failure is kept for its key, so that a
  // server that does not answer costs one wait, not one per name.
  struct RemoteSession {
    std::shared_ptr<FileBackend> files;
    std::int32_t credentialKey = 0;
    std::string failure;
  };
  mutable std::mutex remoteMutex_;
  mutable std::map<char, RemoteSession> remoteFiles_;
};

// Opens the machine in `dir` for the Linux user running the process.
std::unique_ptr<MachineImpl> openMachine(const std::filesystem::path& dir, std::string* error);
std::optional<MachineConfig> loadConfig(const std::filesystem::path& dir, std::string* error);

}  // namespace winsys::machine
