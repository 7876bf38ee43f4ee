// The machine's table of account rights: one REG_MULTI_SZ value per
// privilege under HKLM\SECURITY\Policy\Privileges, listing the SIDs that
// hold it. A privilege without a value there (every privilege of a machine
// whose rights were never changed) has its preset's defaults. The first
// change writes every privilege's holders, inside one transaction, so the
// table is never half the defaults and half changed.
#include <algorithm>
#include <cctype>

#include "rights/privilege_table.h"
#include "winsys/account_rights.h"
#include "winsys/machine.h"
#include "winsys/registry.h"

namespace winsys {
namespace {

constexpr std::string_view kRightsKey = "SECURITY\\Policy\\Privileges";

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter because std::tolower is undefined for a negative char.
bool sameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The holders of one privilege as the registry or the defaults give them.
std::vector<std::string> holdersOf(Machine& machine, HKEY key, std::string_view privilege) {
  RegValue value;
  // No key, no value, or a value of another type all lead to the defaults below. A REG_MULTI_SZ
  // value is taken as it stands, even when it lists nobody, so a privilege revoked from its last
  // holder does not get its defaults back.
  if (key && machine.registry().queryValue(key, privilege, &value) == ERROR_SUCCESS && value.type == REG_MULTI_SZ)
    return regMultiStrings(value);
  std::vector<std::string> defaults;
  for (std::string_view sid : rights::defaultHolders(machine.preset(), privilege)) defaults.emplace_back(sid);
  return defaults;
}

// Any failure to open gives an empty RegKey, not an error, because a machine without this key is a
// normal state that holdersOf() answers with the defaults.
RegKey openRightsKey(Machine& machine) {
  HKEY key = 0;
  if (machine.registry().openKey(HKEY_LOCAL_MACHINE, kRightsKey, KEY_READ, &key) != ERROR_SUCCESS) return {};
  return RegKey(machine.registry(), key);
}

// The SID an account or group name (or a SID) stands for on the machine.
std::optional<std::string> sidOfHolder(const Machine& machine, std::string_view holder) {
  // Groups are tried before accounts, so an account that shares a group's name can only be reached
  // here by its SID.
  for (const WellKnownGroup& group : wellKnownGroups())
    if (sameAscii(group.name, holder) || sameAscii(group.sid, holder)) return std::string(group.sid);
  for (const Account& account : machine.accounts())
    if (sameAscii(account.name, holder) || sameAscii(account.sid, holder)) return account.sid;
  return std::nullopt;
}

// Falls back to the SID's own text, so a holder whose account no longer exists is still listed.
// Unlike sidOfHolder(), it compares SIDs exactly.
std::string nameOfSid(const Machine& machine, std::string_view sid) {
  for (const WellKnownGroup& group : wellKnownGroups())
    if (group.sid == sid) return std::string(group.name);
  for (const Account& account : machine.accounts())
    if (account.sid == sid) return account.name;
  return std::string(sid);
}

// Both names are resolved before the administrator check, so an unknown privilege or holder is
// reported as such even to a plain user. Nothing is written until every check has passed.
Win32Error changeRight(Machine& machine, std::string_view privilegeName, std::string_view holder, bool grant) {
  if (!machine.isNtFamily()) return ERROR_CALL_NOT_IMPLEMENTED;
  const rights::PrivilegeEntry* privilege = rights::findPrivilege(machine.preset(), privilegeName);
  if (!privilege) return ERROR_NO_SUCH_PRIVILEGE;
  const auto sid = sidOfHolder(machine, holder);
  if (!sid) return ERROR_NONE_MAPPED;
  if (!machine.isAdministrator()) return ERROR_ACCESS_DENIED;
  Registry& registry = machine.registry();
  return registry.transaction([&]() -> Win32Error {
    HKEY raw = 0;
    // KEY_READ is needed besides KEY_SET_VALUE, as holdersOf() reads the present holders through
    // this same handle.
    Win32Error rc = registry.createKey(HKEY_LOCAL_MACHINE, kRightsKey, 0, KEY_READ | KEY_SET_VALUE, &raw);
    if (rc != ERROR_SUCCESS) return rc;
    RegKey key(registry, raw);
    // Each privilege is read and then written back, and only the one asked for is altered in
    // between. Later changes go through the whole table in the same way.
    for (std::string_view name : privilegeNames(machine)) {
      std::vector<std::string> holders = holdersOf(machine, key.get(), name);
      // Compares with the table's spelling, not the caller's, which may differ in case.
      if (name == privilege->name) {
        const auto found = std::find(holders.begin(), holders.end(), *sid);
        // Granting to a present holder or revoking from an absent one leaves the list alone and
        // still succeeds, so a SID is not added twice.
        if (grant && found == holders.end()) holders.push_back(*sid);
        if (!grant && found != holders.end()) holders.erase(found);
      }
      rc = registry.setValue(key.get(), name, REG_MULTI_SZ, regMultiString(holders));
      if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
  });
}

}  // namespace

Win32Error listAccountRights(Machine& machine, std::vector<PrivilegeHolders>* rights) {
  // Cleared before the family check, so that a caller who gets ERROR_CALL_NOT_IMPLEMENTED is not
  // left with old entries.
  rights->clear();
  if (!machine.isNtFamily()) return ERROR_CALL_NOT_IMPLEMENTED;
  RegKey key = openRightsKey(machine);
  for (std::string_view name : privilegeNames(machine)) {
    PrivilegeHolders entry;
    entry.privilege = std::string(name);
    for (const std::string& sid : holdersOf(machine, key.get(), name))
      entry.holders.push_back({sid, nameOfSid(machine, sid)});
    rights->push_back(std::move(entry));
  }
  return ERROR_SUCCESS;
}

Win32Error grantAccountRight(Machine& machine, std::string_view privilege, std::string_view holder) {
  return changeRight(machine, privilege, holder, true);
}

Win32Error revokeAccountRight(Machine& machine, std::string_view privilege, std::string_view holder) {
  return changeRight(machine, privilege, holder, false);
}

// Builds the SIDs the current user acts under: the user, four identities that are added whatever
// the account lists, Administrators if it applies, then the account's own groups.
std::vector<std::string> currentUserGroupSids(const Machine& machine) {
  std::vector<std::string> sids = {machine.userSid(), std::string(rights::kEveryoneSid),
                                   std::string(rights::kInteractiveSid),
                                   std::string(rights::kAuthenticatedUsersSid), std::string(rights::kUsersSid)};
  if (machine.isAdministrator()) sids.emplace_back(rights::kAdministratorsSid);
  for (const Account& account : machine.accounts()) {
    if (account.sid != machine.userSid()) continue;
    for (const std::string& group : account.groups) {
      const auto sid = sidOfHolder(machine, group);
      // Administrators comes only from isAdministrator(), which a plain
      // user's request (WINSYS_PLAIN_USER) has already taken into account.
      if (!sid || *sid == rights::kAdministratorsSid) continue;
      // An account may list a group that is already in, such as Users, so each SID is looked for
      // before it is added.
      if (std::find(sids.begin(), sids.end(), *sid) == sids.end()) sids.push_back(*sid);
    }
  }
  return sids;
}

bool currentUserHoldsPrivilege(Machine& machine, std::string_view privilege) {
  if (!machine.isNtFamily()) return false;
  const rights::PrivilegeEntry* entry = rights::findPrivilege(machine.preset(), privilege);
  if (!entry) return false;
  // A right counts whether it was granted to the user directly or to one of the groups, as both
  // kinds of SID are in the list compared below.
  RegKey key = openRightsKey(machine);
  const std::vector<std::string> holders = holdersOf(machine, key.get(), entry->name);
  for (const std::string& sid : currentUserGroupSids(machine))
    if (std::find(holders.begin(), holders.end(), sid) != holders.end()) return true;
  return false;
}

}  // namespace winsys
