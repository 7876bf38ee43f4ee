// The machine's accounts: every Linux user who runs a tool on the machine is
// one of them. Administrators are the account that created the machine, root,
// the members of the Linux group named in machine.ini, and accounts whose
// Groups list names "Administrators"; everyone else is a plain user.
// WINSYS_PLAIN_USER=1 makes the current process a plain user whatever it
// would be (it never raises rights).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/machine_config.h"

namespace winsys::machine {

inline constexpr std::string_view kAdministrators = "Administrators";
inline constexpr std::string_view kUsers = "Users";

std::uint32_t currentLinuxUid();
std::string linuxUserName(std::uint32_t uid);  // "uid<N>" for a uid without a name
bool linuxUserInGroup(std::uint32_t uid, const std::string& group);
bool plainUserRequested();  // WINSYS_PLAIN_USER is set to 1

// A machine's own SID: S-1-5-21- and three random numbers.
std::string newMachineSid();
// An account's SID: the machine's SID and the relative id 1000 + uid.
std::string accountSid(const std::string& machineSid, std::uint32_t uid);

// Whether the account holds administrator rights by the rules above, before
// WINSYS_PLAIN_USER is applied.
bool isAdministratorAccount(const MachineConfig& config, const AccountEntry& account);

// The account of `uid`: the one machine.ini lists, or a new one (named after
// the Linux user, made unique among the machine's names) that the caller
// adds to the configuration.
AccountEntry accountFor(const MachineConfig& config, std::uint32_t uid, bool* isNew);

}  // namespace winsys::machine
