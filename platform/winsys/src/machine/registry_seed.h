// What a fresh Windows installation has in its registry: the version keys,
// the registered owner, the special folders, the Run keys. The machine hive
// is written once at creation; each account's hive when the account first
// uses the machine.
#pragma once

#include <string>

#include "machine/folder_layout.h"
#include "machine/machine_config.h"
#include "winsys/registry.h"

namespace winsys::machine {

inline constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr std::string_view kNtCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr std::string_view kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr std::string_view kUserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
inline constexpr std::string_view kUserInfoKey = "SOFTWARE\\MICROSOFT\\MS SETUP (ACME)\\User Info";

// Text values are given in the machine's code page.
struct SeedFacts {
  const MachineConfig* config = nullptr;
  std::string registeredOwner;         // code page
  std::string registeredOrganization;  // code page
  std::string computerName;            // code page
};

Win32Error seedMachineHive(Registry& registry, const SeedFacts& facts);
// Writes through HKEY_CURRENT_USER, so `registry` must be open for the account.
Win32Error seedUserHive(Registry& registry, const SeedFacts& facts, const FolderContext& folders,
                        const std::string& tempDirectory);

// Small helpers over the registry interface.
Win32Error writeString(Registry& registry, HKEY root, std::string_view path, std::string_view name,
                       std::string_view value, std::uint32_t type = REG_SZ);
Win32Error writeDword(Registry& registry, HKEY root, std::string_view path, std::string_view name,
                      std::uint32_t value);
Win32Error ensureKey(Registry& registry, HKEY root, std::string_view path);
std::optional<std::string> readString(Registry& registry, HKEY root, std::string_view path,
                                      std::string_view name, std::uint32_t* type = nullptr);

}  // namespace winsys::machine
