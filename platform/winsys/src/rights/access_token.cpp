// The process's access token: the privileges its user held when it was
// opened, each disabled until the program enables it.
#include "rights/privilege_table.h"
#include "winsys/account_rights.h"
#include "winsys/machine.h"

namespace winsys {

Win32Error AccessToken::openProcessToken(Machine& machine, std::unique_ptr<AccessToken>* token) {
  if (!machine.isNtFamily()) return ERROR_CALL_NOT_IMPLEMENTED;
  std::map<std::uint32_t, bool> held;
  // privilegeNames and findPrivilege filter by the same preset, so the lookup finds every name
  // listed here and its result can be dereferenced. The map is complete before *token is replaced.
  for (std::string_view name : privilegeNames(machine))
    if (currentUserHoldsPrivilege(machine, name)) held[rights::findPrivilege(machine.preset(), name)->value] = false;
  token->reset(new AccessToken(std::move(held)));
  return ERROR_SUCCESS;
}

// The W2k preset hides no table entry, so held_ alone decides.
bool AccessToken::holds(std::string_view privilege) const {
  const rights::PrivilegeEntry* entry = rights::findPrivilege(OsPreset::W2k, privilege);
  return entry && held_.count(entry->value);
}

// False alike for an unknown name, a privilege not held and one held but disabled.
bool AccessToken::isEnabled(std::string_view privilege) const {
  const rights::PrivilegeEntry* entry = rights::findPrivilege(OsPreset::W2k, privilege);
  if (!entry) return false;
  const auto it = held_.find(entry->value);
  return it != held_.end() && it->second;
}

// Switches a held privilege but never adds one: a known value missing from held_ gives
// ERROR_NOT_ALL_ASSIGNED.
Win32Error AccessToken::adjustPrivilege(std::uint32_t value, bool enable) {
  if (!rights::findPrivilege(value)) return ERROR_NO_SUCH_PRIVILEGE;
  const auto it = held_.find(value);
  if (it == held_.end()) return ERROR_NOT_ALL_ASSIGNED;
  it->second = enable;
  return ERROR_SUCCESS;
}

}  // namespace winsys
