/*
 * Answers which privileges exist under an OS preset, what number each has, and which groups hold
 * it by default. All of it comes from constant tables searched from the front, so there is no
 * state to set up and results that point into the tables stay valid for the life of the program.
 * Entries flagged as Windows 2000 are hidden from name lookups and listings under any other
 * preset, but not from lookups by number. The machine-level functions at the end take the preset
 * from the Machine and pass it to the table lookups.
 */
#include "rights/privilege_table.h"

#include <cctype>

#include "winsys/account_rights.h"

namespace winsys {
namespace rights {
namespace {

// Names and values must both stay unique, because the lookups return the first match and
// AccessToken keys its map by value. A third field of true limits the entry to the W2k preset.
constexpr PrivilegeEntry kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2},
    {"SeAssignPrimaryTokenPrivilege", 3},
    {"SeLockMemoryPrivilege", 4},
    {"SeIncreaseQuotaPrivilege", 5},
    {"SeMachineAccountPrivilege", 6},
    {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8},
    {"SeTakeOwnershipPrivilege", 9},
    {"SeLoadDriverPrivilege", 10},
    {"SeSystemProfilePrivilege", 11},
    {"SeSystemtimePrivilege", 12},
    {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14},
    {"SeCreatePagefilePrivilege", 15},
    {"SeCreatePermanentPrivilege", 16},
    {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},
    {"SeAuditPrivilege", 21},
    {"SeSystemEnvironmentPrivilege", 22},
    {"SeChangeNotifyPrivilege", 23},
    {"SeRemoteShutdownPrivilege", 24},
    {"SeUndockPrivilege", 25, true},
    {"SeSyncAgentPrivilege", 26, true},
    {"SeEnableDelegationPrivilege", 27, true},
};

// These holder lists need static storage: kDefaults keeps spans into them, and defaultHolders
// hands those spans to callers.
constexpr std::string_view kAdministratorsOnly[] = {kAdministratorsSid};
constexpr std::string_view kAdministratorsAndPowerUsers[] = {kAdministratorsSid, kPowerUsersSid};
constexpr std::string_view kAdministratorsAndBackup[] = {kAdministratorsSid, kBackupOperatorsSid};
// Every interactive user of a workstation may shut it down.
constexpr std::string_view kShutdownHolders[] = {kAdministratorsSid, kUsersSid, kPowerUsersSid,
                                                 kBackupOperatorsSid};
constexpr std::string_view kEveryoneOnly[] = {kEveryoneSid};
constexpr std::string_view kChangeNotifyW2k[] = {kAdministratorsSid, kBackupOperatorsSid, kEveryoneSid,
                                                 kPowerUsersSid, kUsersSid};
constexpr std::string_view kUndockHolders[] = {kAdministratorsSid, kPowerUsersSid, kUsersSid};

// The nt4 list serves every preset other than W2k, not one particular system.
struct DefaultRight {
  std::string_view privilege;
  std::span<const std::string_view> nt4;
  std::span<const std::string_view> w2k;
};
// A privilege without a row, such as SeTcbPrivilege, has no default holders. SeUndockPrivilege has
// a row with an empty nt4 list because it exists only under W2k.
const DefaultRight kDefaults[] = {
    {"SeShutdownPrivilege", kShutdownHolders, kShutdownHolders},
    {"SeRemoteShutdownPrivilege", kAdministratorsAndPowerUsers, kAdministratorsOnly},
    {"SeChangeNotifyPrivilege", kEveryoneOnly, kChangeNotifyW2k},
    {"SeSystemtimePrivilege", kAdministratorsAndPowerUsers, kAdministratorsAndPowerUsers},
    {"SeProfileSingleProcessPrivilege", kAdministratorsAndPowerUsers, kAdministratorsAndPowerUsers},
    {"SeBackupPrivilege", kAdministratorsAndBackup, kAdministratorsAndBackup},
    {"SeRestorePrivilege", kAdministratorsAndBackup, kAdministratorsAndBackup},
    {"SeUndockPrivilege", {}, kUndockHolders},
    {"SeLoadDriverPrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeDebugPrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeTakeOwnershipPrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeSecurityPrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeIncreaseBasePriorityPrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeSystemProfilePrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeCreatePagefilePrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeIncreaseQuotaPrivilege", kAdministratorsOnly, kAdministratorsOnly},
    {"SeSystemEnvironmentPrivilege", kAdministratorsOnly, kAdministratorsOnly},
};

// The casts to unsigned char are needed because std::tolower is undefined for negative values
// other than EOF, which a plain char can hold.
bool sameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::span<const PrivilegeEntry> privilegeTable() { return kPrivileges; }

// A name the preset lacks looks the same as an unknown one: "seundockprivilege" finds value 25
// under W2k and nullptr under any other preset.
const PrivilegeEntry* findPrivilege(OsPreset preset, std::string_view name) {
  for (const PrivilegeEntry& entry : kPrivileges)
    if (sameAscii(entry.name, name)) return entry.windows2000 && preset != OsPreset::W2k ? nullptr : &entry;
  return nullptr;
}

// Takes no preset, so 25 is found on any system. A caller that cares must check availability some
// other way, as adjustPrivilege does through the token's held privileges.
const PrivilegeEntry* findPrivilege(std::uint32_t value) {
  for (const PrivilegeEntry& entry : kPrivileges)
    if (entry.value == value) return &entry;
  return nullptr;
}

// The name must be spelled exactly as in the table, since this comparison minds case where
// findPrivilege does not. An empty span means either no row or no holders.
std::span<const std::string_view> defaultHolders(OsPreset preset, std::string_view privilege) {
  for (const DefaultRight& right : kDefaults)
    if (right.privilege == privilege) return preset == OsPreset::W2k ? right.w2k : right.nt4;
  return {};
}

}  // namespace rights

namespace {
// SIDs that also appear in the default holder lists come from the same constants, so a holder can
// be matched to its group name by comparing strings.
constexpr WellKnownGroup kGroups[] = {
    {"Administrators", rights::kAdministratorsSid},
    {"Users", rights::kUsersSid},
    {"Guests", "S-1-5-32-546"},
    {"Power Users", rights::kPowerUsersSid},
    {"Account Operators", "S-1-5-32-548"},
    {"Server Operators", "S-1-5-32-549"},
    {"Print Operators", "S-1-5-32-550"},
    {"Backup Operators", rights::kBackupOperatorsSid},
    {"Replicator", "S-1-5-32-552"},
    {"Everyone", rights::kEveryoneSid},
    {"INTERACTIVE", rights::kInteractiveSid},
    {"Authenticated Users", rights::kAuthenticatedUsersSid},
};
}  // namespace

std::span<const WellKnownGroup> wellKnownGroups() { return kGroups; }

// *value is written only on success. Outside the NT family the call fails before the name is
// looked at, so even a misspelt name gives ERROR_CALL_NOT_IMPLEMENTED.
Win32Error lookupPrivilegeValue(const Machine& machine, std::string_view name, std::uint32_t* value) {
  if (!machine.isNtFamily()) return ERROR_CALL_NOT_IMPLEMENTED;
  const rights::PrivilegeEntry* entry = rights::findPrivilege(machine.preset(), name);
  if (!entry) return ERROR_NO_SUCH_PRIVILEGE;
  *value = entry->value;
  return ERROR_SUCCESS;
}

// Keeps table order and applies the same preset rule as findPrivilege, so each name returned can
// be looked up again under that preset. W2k gets all 26 names, other presets the 23 without the
// flag. The machine's family is not checked here.
std::vector<std::string_view> privilegeNames(const Machine& machine) {
  std::vector<std::string_view> names;
  for (const rights::PrivilegeEntry& entry : rights::privilegeTable())
    if (!entry.windows2000 || machine.preset() == OsPreset::W2k) names.push_back(entry.name);
  return names;
}

}  // namespace winsys
