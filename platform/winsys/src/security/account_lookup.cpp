// Names and SIDs of the machine's accounts and groups. The accounts are the
// machine's own (machine.ini); the groups are the built-in ones and the
// well-known identities the account rights use, so that a name means the
// same SID to both.
#include <algorithm>
#include <cctype>

#include "winsys/account_rights.h"
#include "winsys/machine.h"
#include "winsys/security_id.h"

namespace winsys {
namespace {

constexpr std::string_view kBuiltinDomain = "BUILTIN";
constexpr std::string_view kNtAuthority = "NT AUTHORITY";

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Identities Windows knows that grant no account rights, so that the
// rights table does not list them.
constexpr WellKnownGroup kMoreIdentities[] = {
    {"SYSTEM", kSystemSid},
    {"NETWORK", kNetworkSidText},
    {"CREATOR OWNER", "S-1-3-0"},
};

AccountName wellKnownEntry(const WellKnownGroup& group) {
  AccountName entry;
  entry.sid = sidFromText(group.sid);
  entry.name = std::string(group.name);
  if (group.sid.starts_with("S-1-5-32-")) {
    entry.use = SidNameUse::Alias;
    entry.domain = std::string(kBuiltinDomain);
  } else {
    entry.use = SidNameUse::WellKnownGroup;
    entry.domain = group.sid.starts_with("S-1-5-") ? std::string(kNtAuthority) : std::string();
  }
  return entry;
}

// Every name the machine resolves, its own accounts first: an account that
// happens to be called "Administrator" is that account, as names are
// unique on Windows.
std::vector<AccountName> knownNames(const Machine& machine) {
  std::vector<AccountName> names;
  const std::string computer = machine.computerName();
  const auto own = machineSid(machine);
  for (const Account& account : machine.accounts()) {
    auto sid = parseSid(account.sid);
    if (sid) names.push_back({*sid, SidNameUse::User, computer, account.name});
  }
  if (own) {
    for (auto [rid, name] : {std::pair{kAdministratorRid, "Administrator"}, std::pair{kGuestRid, "Guest"}}) {
      Sid sid = *own;
      sid.subAuthorities.push_back(rid);
      names.push_back({sid, SidNameUse::User, computer, name});
    }
    names.push_back({*own, SidNameUse::Domain, computer, computer});
  }
  for (const WellKnownGroup& group : wellKnownGroups()) names.push_back(wellKnownEntry(group));
  for (const WellKnownGroup& group : kMoreIdentities) names.push_back(wellKnownEntry(group));
  return names;
}

}  // namespace

std::optional<Sid> machineSid(const Machine& machine) {
  // Every account's SID is the machine's and a relative id.
  auto sid = parseSid(machine.userSid());
  if (!sid || sid->subAuthorities.size() != 5 || sid->subAuthorities[0] != 21) return std::nullopt;
  sid->subAuthorities.pop_back();
  return sid;
}

Win32Error lookupAccountName(const Machine& machine, std::string_view name, AccountName* result) {
  if (!machine.isNtFamily()) return ERROR_CALL_NOT_IMPLEMENTED;
  std::optional<std::string_view> domain;
  const std::size_t slash = name.find('\\');
  if (slash != std::string_view::npos) {
    domain = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  if (name.empty()) return ERROR_NONE_MAPPED;
  for (const AccountName& entry : knownNames(machine)) {
    if (!sameName(entry.name, name)) continue;
    if (domain && !sameName(*domain, entry.domain)) continue;
    // A taken name is matched once: a later entry of the same name is
    // shadowed by the first.
    *result = entry;
    return ERROR_SUCCESS;
  }
  return ERROR_NONE_MAPPED;
}

Win32Error lookupAccountSid(const Machine& machine, const Sid& sid, AccountName* result) {
  if (!machine.isNtFamily()) return ERROR_CALL_NOT_IMPLEMENTED;
  for (const AccountName& entry : knownNames(machine)) {
    if (entry.sid == sid) {
      *result = entry;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_NONE_MAPPED;
}

}  // namespace winsys
