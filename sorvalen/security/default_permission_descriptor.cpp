#include "default_permission_descriptor.h"

#include <memory>

#include "winsys/account_rights.h"

namespace sorvalen {

winsys::Win32Error DefaultPermissionDescriptor(winsys::Machine& machine, winsys::SecurityDescriptor* descriptor) {
  // The token is opened for what it says about the user, as the process
  // token's user is asked for on Windows.
  std::unique_ptr<winsys::AccessToken> token;
  if (const winsys::Win32Error rc = winsys::AccessToken::openProcessToken(machine, &token)) return rc;
  const auto user = winsys::parseSid(machine.userSid());
  if (!user) return winsys::ERROR_INVALID_SID;
  winsys::Acl dacl(static_cast<std::uint16_t>(winsys::kAclHeaderSize + winsys::kAceHeaderSize + 4 +
                                              winsys::sidLength(*user)));
  if (const winsys::Win32Error rc = dacl.addAccessAllowedAce(winsys::COM_RIGHTS_EXECUTE, *user)) return rc;
  winsys::SecurityDescriptor built;
  built.owner = *user;
  built.group = *user;
  built.setDacl(true, std::move(dacl));
  *descriptor = std::move(built);
  return winsys::ERROR_SUCCESS;
}

}  // namespace sorvalen
