// Who may bring a machine's manager up. The manager runs every service with
// the rights of the account that started it, so on a machine that root or
// one of its administrators owns (one that several host accounts share),
// only an administrator may start it: a plain account would otherwise make
// every service of the machine run as itself. A machine whose folder a
// plain account owns belongs to that account whatever its accounts say;
// whoever uses it starts the manager, as always.
#include <sys/stat.h>
#include <unistd.h>

#include "machine/accounts.h"
#include "winsys/services.h"

namespace winsys {

std::string serviceManagerStartRefusal(const Machine& machine, std::uint32_t uid) {
  struct stat folder{};
  if (::stat(machine.dir().c_str(), &folder) != 0) return {};  // the start itself reports a missing folder
  const std::uint32_t owner = folder.st_uid;
  if (uid == owner || uid == 0) return {};
  const bool shared = owner == 0 || machine.isAdministratorUid(owner);
  if (!shared || machine.isAdministratorUid(uid)) return {};
  const std::string ownerText =
      owner == 0 ? std::string("root") : "the administrator " + machine::linuxUserName(owner);
  return "the machine " + machine.dir().string() + " belongs to " + ownerText +
         " and is shared: only its administrators may start its service control manager (its services run "
         "with the rights of whoever starts it), and " +
         machine::linuxUserName(uid) + " (uid " + std::to_string(uid) +
         ") is not one of them; an administrator starts it by using the machine (for example: sc --machine " +
         machine.dir().string() + " query)";
}

}  // namespace winsys
