// winsys rights: which accounts and groups hold which privilege; grant and
// revoke; the privileges the current user holds.
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/account_rights.h"
#include "winsys/machine.h"
#include "winsys/services.h"

namespace winsys_tool {
namespace {

// For error codes that have no message of their own in runRights.
int rightsFailure(const std::string& what, winsys::Win32Error rc) {
  return failure("rights: " + what + ": " + winsys::win32ErrorText(rc));
}

}  // namespace

// One function serves all four actions: list and mine only read and return early, and what remains
// at the end is grant or revoke, which differ in the call made and the words printed.
int runRights(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("rights: " + error);
  const std::vector<std::string>& words = args->words;
  // Without any word the action is list.
  const std::string action = words.empty() ? "list" : words.front();
  const bool change = action == "grant" || action == "revoke";
  if (!change && action != "list" && action != "mine")
    return usageError("rights: unknown action '" + action + "' (list, mine, grant, revoke)");
  // Three words: the action, the privilege and the holder. This check is what makes words[1] and
  // words[2] valid further down.
  if (change && words.size() != 3)
    return usageError("rights " + action + ": a PRIVILEGE and an account or group are needed");
  if (!change && words.size() > 1) return usageError("rights " + action + ": unexpected argument '" + words[1] + "'");
  // The rights of an off machine can be read and changed as its files can.
  winsys::setStartMachineOnToolOpen(false);
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  // This can only be asked once the machine is open, because the family comes from its preset.
  if (!machine->isNtFamily())
    return failure("rights: " + std::string(winsys::osProductName(machine->preset())) +
                   " has no account rights (only the NT family has privileges)");
  // Names are held in the machine's code page and converted for the terminal; one that cannot be
  // converted is shown as it is.
  auto host = [&](const std::string& text) { return machine->toUtf8(text).value_or(text); };

  if (action == "list") {
    std::vector<winsys::PrivilegeHolders> rights;
    if (auto rc = winsys::listAccountRights(*machine, &rights); rc != winsys::ERROR_SUCCESS)
      return rightsFailure("list", rc);
    for (const auto& right : rights) {
      std::string names;
      // The separator is added only when a name is already there, so two holders A and B give "A,
      // B" and none leaves the text empty, which prints as (nobody).
      for (const auto& holder : right.holders) names += (names.empty() ? "" : ", ") + host(holder.name);
      std::printf("%-34s %s\n", right.privilege.c_str(), names.empty() ? "(nobody)" : names.c_str());
    }
    return kExitOk;
  }
  if (action == "mine") {
    std::printf("%s (%s):\n", host(machine->userName()).c_str(),
                machine->isAdministrator() ? "administrator" : "plain user");
    // Goes through the privileges the machine knows and asks for each one whether the current user
    // holds it.
    for (std::string_view privilege : winsys::privilegeNames(*machine))
      if (winsys::currentUserHoldsPrivilege(*machine, privilege))
        std::printf("  %s\n", std::string(privilege).c_str());
    return kExitOk;
  }
  const std::string& privilege = words[1];
  // The opposite direction to host, and without its fallback: a name that the code page cannot
  // hold is refused, since passing on other bytes could not name the account that was typed.
  const auto holder = machine->fromUtf8(words[2]);
  if (!holder) return usageError("rights: '" + words[2] + "' cannot be written in the machine's code page");
  const bool grant = action == "grant";
  const winsys::Win32Error rc = grant ? winsys::grantAccountRight(*machine, privilege, *holder)
                                      : winsys::revokeAccountRight(*machine, privilege, *holder);
  // The codes that can be explained in terms of what was typed are handled first; the general
  // message takes whatever is left.
  if (rc == winsys::ERROR_NO_SUCH_PRIVILEGE) return failure("rights: no privilege is called '" + privilege + "'");
  if (rc == winsys::ERROR_NONE_MAPPED)
    return failure("rights: '" + words[2] + "' is no account or group of the machine");
  if (rc == winsys::ERROR_ACCESS_DENIED)
    return failure("rights: only an administrator may " + action + " rights");
  if (rc != winsys::ERROR_SUCCESS) return rightsFailure(action + " " + privilege, rc);
  std::printf("%s %s %s %s.\n", grant ? "Granted" : "Revoked", privilege.c_str(), grant ? "to" : "from",
              words[2].c_str());
  return kExitOk;
}

}  // namespace winsys_tool
