/*
 * Decides whether a caller may start or call the service by turning it into a list of SIDs and
 * checking that list against a permission value in the registry. admitCaller first has callerSids
 * resolve the caller, through accountOf, then reads the value with permissionValue. A missing
 * value leads to built-in defaults, an unreadable one to refusal. A Caller's uid picks how its
 * identity is found, while its remote flag picks the logon SID and the default, so the two must
 * agree.
 */
#include "caller_admission.h"

#include <algorithm>

#include "winsys/account_rights.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"

namespace broltctl {
namespace {

const char* valueNameOf(CallerRight right) {
  return right == CallerRight::Launch ? "LaunchPermission" : "AccessPermission";
}

// A local caller is matched by its Linux uid. A remote name is first resolved to a SID and must
// denote a user, so a group's name yields nothing; the match then goes by SID text, not by how the
// name was spelled.
std::optional<winsys::Account> accountOf(const winsys::Machine& machine, const Caller& caller) {
  std::optional<std::string> remoteSid;
  if (!caller.uid) {
    winsys::AccountName found;
    if (caller.accountName.empty() ||
        winsys::lookupAccountName(machine, caller.accountName, &found) != winsys::ERROR_SUCCESS ||
        found.use != winsys::SidNameUse::User)
      return std::nullopt;
    remoteSid = winsys::formatSid(found.sid);
  }
  for (const winsys::Account& account : machine.accounts())
    if (caller.uid ? account.linuxUid == *caller.uid : account.sid == *remoteSid) return account;
  return std::nullopt;
}

// Text that does not parse as a SID is dropped silently, and a SID already in the list is not
// added again, so an account group that repeats Users changes nothing.
void addSid(std::vector<winsys::Sid>* sids, std::string_view text) {
  const auto sid = winsys::parseSid(text);
  if (sid && std::find(sids->begin(), sids->end(), *sid) == sids->end()) sids->push_back(*sid);
}

// The permission value's bytes; nothing when the key or value is missing.
std::optional<std::vector<std::uint8_t>> permissionValue(winsys::Machine& machine, const winsys::com::GUID& appId,
                                                         CallerRight right) {
  winsys::Registry& registry = machine.registry();
  winsys::HKEY raw = 0;
  if (registry.openKey(winsys::HKEY_CLASSES_ROOT, "AppID\\" + winsys::com::formatGuid(appId), winsys::KEY_READ,
                       &raw) != winsys::ERROR_SUCCESS)
    return std::nullopt;
  winsys::RegKey key(registry, raw);
  winsys::RegValue value;
  if (registry.queryValue(key.get(), valueNameOf(right), &value) != winsys::ERROR_SUCCESS) return std::nullopt;
  return value.data;
}

}  // namespace

std::optional<std::vector<winsys::Sid>> callerSids(const winsys::Machine& machine, const Caller& caller) {
  const std::optional<winsys::Account> account = accountOf(machine, caller);
  std::vector<winsys::Sid> sids;
  // Uid 1000 without an account gets the machine SID followed by "-2000"; the sum is 64-bit, so a
  // uid near the 32-bit limit does not wrap. If there is no machine SID, the local caller still
  // goes on with the general SIDs below.
  if (account) {
    addSid(&sids, account->sid);
  } else if (caller.uid) {
    // A Linux user who never used the machine gets its account at its first
    // use: the SID it will have.
    if (const auto own = winsys::machineSid(machine))
      addSid(&sids, winsys::formatSid(*own) + "-" + std::to_string(1000ull + *caller.uid));
  } else {
    return std::nullopt;
  }
  addSid(&sids, winsys::kEveryoneSidText);
  addSid(&sids, caller.remote ? winsys::kNetworkSidText : winsys::kInteractiveSidText);
  addSid(&sids, winsys::kAuthenticatedUsersSidText);
  addSid(&sids, winsys::kUsersSidText);
  // For a local caller the machine's rule for uids decides, even when its account carries a flag
  // of its own; a remote caller has just the account's flag.
  const bool administrator =
      caller.uid ? machine.isAdministratorUid(*caller.uid) : (account && account->isAdministrator);
  if (administrator) addSid(&sids, winsys::kAdministratorsSidText);
  if (account) {
    for (const std::string& group : account->groups) {
      winsys::AccountName found;
      if (winsys::lookupAccountName(machine, group, &found) != winsys::ERROR_SUCCESS) continue;
      // Administrators comes from the machine's rules above only.
      if (winsys::formatSid(found.sid) == winsys::kAdministratorsSidText) continue;
      addSid(&sids, winsys::formatSid(found.sid));
    }
  }
  return sids;
}

bool hasPermissionValue(winsys::Machine& machine, const winsys::com::GUID& appId, CallerRight right) {
  return permissionValue(machine, appId, right).has_value();
}

AdmissionDecision admitCaller(winsys::Machine& machine, const winsys::com::GUID& appId, const Caller& caller,
                              CallerRight right) {
  const std::string what = right == CallerRight::Launch ? "start" : "call";
  const auto sids = callerSids(machine, caller);
  if (!sids) return {false, caller.description + " is no account of this machine"};
  const auto value = permissionValue(machine, appId, right);
  // The defaults apply just when the value is absent. The dereferences of uid below rely on a
  // caller that is not remote having one.
  if (!value) {
    if (caller.remote) return {false, caller.description + " is remote and no " + valueNameOf(right) + " grants it"};
    if (machine.isAdministratorUid(*caller.uid)) return {true, "an administrator (machine-wide default)"};
    if (*caller.uid == machine.ownerUid()) return {true, "the machine's interactive user (machine-wide default)"};
    return {false, caller.description + " is not an administrator of this machine"};
  }
  winsys::SecurityDescriptor descriptor;
  winsys::SecurityFormatError error;
  if (!winsys::readSelfRelative(*value, &descriptor, &error))
    return {false, std::string(valueNameOf(right)) + " is no security descriptor (" + error.describe() +
                       "); nobody may " + what + " the service"};
  if (winsys::accessCheck(descriptor, *sids, winsys::COM_RIGHTS_EXECUTE))
    return {true, std::string(valueNameOf(right)) + " grants it"};
  return {false, caller.description + " may not " + what + " the service (" + valueNameOf(right) + ")"};
}

}  // namespace broltctl
