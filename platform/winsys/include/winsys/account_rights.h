// Account rights: which accounts and groups of the machine hold which
// privilege, and the access token through which a program enables a
// privilege it holds before it uses it (the shutdown privilege before it
// restarts the machine).
//
// Only the NT family has privileges: on the 95 family every call here
// answers ERROR_CALL_NOT_IMPLEMENTED, as those systems answer the token
// calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

class Machine;

inline constexpr std::string_view kShutdownPrivilege = "SeShutdownPrivilege";

// A group every account can be a member of, by its well-known SID.
struct WellKnownGroup {
  std::string_view name;  // "Administrators"
  std::string_view sid;   // "S-1-5-32-544"
};
// The built-in groups and the special identities (Everyone, INTERACTIVE,
// Authenticated Users) that rights can be given to.
std::span<const WellKnownGroup> wellKnownGroups();

// LookupPrivilegeValue: the locally unique value of a privilege name
// (compared without regard to case); ERROR_NO_SUCH_PRIVILEGE for a name the
// machine's Windows does not know, ERROR_CALL_NOT_IMPLEMENTED on the 95
// family.
Win32Error lookupPrivilegeValue(const Machine& machine, std::string_view name, std::uint32_t* value);
// The privilege names the system knows, in the order of their values.
std::vector<std::string_view> privilegeNames(const Machine& machine);

// One holder of a right: an account's or a group's SID and its name.
struct RightHolder {
  std::string sid;
  std::string name;  // the account's or group's name; the SID when it names neither
};
struct PrivilegeHolders {
  std::string privilege;  // "SeShutdownPrivilege"
  std::vector<RightHolder> holders;
};

// Every privilege the system knows with its holders: the machine's table
// as grants and revocations left it, the preset's defaults where nothing
// was changed.
Win32Error listAccountRights(Machine& machine, std::vector<PrivilegeHolders>* rights);
// Gives or takes a privilege of an account or group, named by its name
// (an account of the machine or a group of wellKnownGroups(), without
// regard to case) or by its SID. ERROR_NO_SUCH_PRIVILEGE for an unknown
// privilege, ERROR_NONE_MAPPED for a name that is no account or group,
// ERROR_ACCESS_DENIED for a plain user. Granting what is held, or revoking
// what is not, changes nothing and succeeds.
Win32Error grantAccountRight(Machine& machine, std::string_view privilege, std::string_view holder);
Win32Error revokeAccountRight(Machine& machine, std::string_view privilege, std::string_view holder);

// The SIDs the current user's token carries: the account's own, Everyone,
// INTERACTIVE, Authenticated Users, Users (every account is a member),
// Administrators for an administrator (WINSYS_PLAIN_USER=1 takes it away)
// and the groups its Groups list names.
std::vector<std::string> currentUserGroupSids(const Machine& machine);
// Whether the current user holds the privilege, through its account or one
// of its groups. Always false on the 95 family.
bool currentUserHoldsPrivilege(Machine& machine, std::string_view privilege);

// The access token of this process: the privileges its user holds, each
// enabled or not. A privilege is held from the moment the token is opened
// (a right granted later counts from the next token); it starts disabled
// and a program enables it before it uses it.
class AccessToken {
 public:
  // OpenProcessToken. ERROR_CALL_NOT_IMPLEMENTED on the 95 family.
  static Win32Error openProcessToken(Machine& machine, std::unique_ptr<AccessToken>* token);

  bool holds(std::string_view privilege) const;
  bool isEnabled(std::string_view privilege) const;
  // AdjustTokenPrivileges for one privilege. ERROR_NOT_ALL_ASSIGNED when
  // the token does not hold it (nothing changes); ERROR_NO_SUCH_PRIVILEGE
  // for a value no privilege has.
  Win32Error adjustPrivilege(std::uint32_t value, bool enable);

 private:
  explicit AccessToken(std::map<std::uint32_t, bool> held) : held_(std::move(held)) {}
  std::map<std::uint32_t, bool> held_;  // value -> enabled
};

}  // namespace winsys
