// Who may start and call the control service: the one decision for every
// caller, local (the Unix socket peer's uid) or remote (an account the
// remote transport has authenticated).
//
// The application identifier's LaunchPermission decides who may have the
// service started by activation, AccessPermission who may call it: the
// caller's SIDs are checked against the value's DACL for COM's execute
// right. Without the value the machine-wide defaults apply, as on Windows:
// local administrators and the machine's interactive user (its owner) are
// admitted, a remote caller needs an explicit grant. A value that is no
// security descriptor admits nobody (and says why).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winsys/com.h"
#include "winsys/machine.h"
#include "winsys/security_id.h"

namespace broltctl {

enum class CallerRight { Launch, Access };

struct Caller {
  // A local caller: its Linux uid. A remote one: the machine account it
  // authenticated as (its name), and no uid.
  std::optional<std::uint32_t> uid;
  std::string accountName;
  bool remote = false;
  std::string description;  // "local uid 1000 pid 42", for the log
};

struct AdmissionDecision {
  bool admitted = false;
  std::string reason;  // why, for the log and the refusal's text
};

// The SIDs the caller's token carries on this machine: its account's SID,
// Everyone, INTERACTIVE (local) or NETWORK (remote), Authenticated Users,
// Users, Administrators for an administrator, and the groups its account
// names. Nothing for a remote account the machine does not have.
std::optional<std::vector<winsys::Sid>> callerSids(const winsys::Machine& machine, const Caller& caller);

// Whether the application identifier has the value of `right` (and so an
// explicit rule, rather than the machine-wide defaults).
bool hasPermissionValue(winsys::Machine& machine, const winsys::com::GUID& appId, CallerRight right);

// The decision for `appId` (the control service's identifier).
AdmissionDecision admitCaller(winsys::Machine& machine, const winsys::com::GUID& appId, const Caller& caller,
                              CallerRight right);

}  // namespace broltctl
