// The privileges the system knows, their values, and the rights each preset
// gives its groups on a workstation when nothing was changed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "winsys/machine.h"

namespace winsys::rights {

struct PrivilegeEntry {
  std::string_view name;
  std::uint32_t value;      // the LUID's low part, as the system numbers them
  bool windows2000 = false;  // known from Windows 2000 on
};
std::span<const PrivilegeEntry> privilegeTable();
// The entry of a name (without regard to case), known on the preset.
const PrivilegeEntry* findPrivilege(OsPreset preset, std::string_view name);
const PrivilegeEntry* findPrivilege(std::uint32_t value);

// The SIDs that hold the privilege on a fresh machine of the preset.
std::span<const std::string_view> defaultHolders(OsPreset preset, std::string_view privilege);

inline constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
inline constexpr std::string_view kUsersSid = "S-1-5-32-545";
inline constexpr std::string_view kPowerUsersSid = "S-1-5-32-547";
inline constexpr std::string_view kBackupOperatorsSid = "S-1-5-32-551";
inline constexpr std::string_view kEveryoneSid = "S-1-1-0";
inline constexpr std::string_view kInteractiveSid = "S-1-5-4";
inline constexpr std::string_view kAuthenticatedUsersSid = "S-1-5-11";

}  // namespace winsys::rights
