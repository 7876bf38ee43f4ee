/*
 * Edits the access list held in a named permission value of an application id. A change is made in
 * up to two passes, each of which reads the value, alters the list and writes it back: the first
 * removes entries of the replaced principals and of the given one, the second adds an allow entry.
 * The second pass reads the value afresh, so it builds on whatever is stored by then.
 */
#include "app_id_permission.h"

#include <optional>

#include "permission_value.h"
#include "winsys/security_id.h"

namespace sorvalen {
namespace {

using winsys::Win32Error;

// Deletes the first allowed, denied or audit entry for `sid`; entries of
// other types are passed over.
void removeFirstEntryFor(winsys::Acl* acl, const winsys::Sid& sid) {
  const auto& aces = acl->aces();
  for (std::size_t i = 0; i < aces.size(); ++i) {
    if (aces[i].hasSid() && aces[i].sid == sid) {
      // Deleting shifts the later entries, so the function returns at once and does not go on with
      // the old index.
      acl->deleteAce(i);
      return;
    }
  }
}

Win32Error removePrincipals(winsys::Machine& machine, std::string_view appId, std::string_view valueName,
                            std::string_view principal) {
  PermissionValue value;
  if (const Win32Error rc = readPermissionValue(machine, appId, valueName, &value)) return rc;
  winsys::SecurityDescriptor& descriptor = value.descriptor;
  // A value without a list, or with a null one, has no entries to remove;
  // it is written back as it was.
  std::optional<winsys::Acl> dacl = descriptor.dacl;
  // The name is looked up even when there is no list, so an unknown principal is still reported as
  // an error.
  const auto removeName = [&](std::string_view name) -> Win32Error {
    winsys::AccountName found;
    if (const Win32Error rc = winsys::lookupAccountName(machine, name, &found)) return rc;
    if (dacl) removeFirstEntryFor(&*dacl, found.sid);
    return winsys::ERROR_SUCCESS;
  };
  // A replaced principal that cannot be resolved on this machine is skipped. Only the caller's own
  // principal can stop the removal, and it does so before anything is written.
  for (std::string_view name : kReplacedPrincipals) (void)removeName(name);
  if (const Win32Error rc = removeName(principal)) return rc;
  // The present flag is passed through unchanged, which keeps an absent list distinct from a null
  // one.
  descriptor.setDacl(descriptor.daclPresent(), std::move(dacl));
  (void)writePermissionValue(machine, appId, valueName, descriptor);
  return winsys::ERROR_SUCCESS;
}

Win32Error grantPrincipal(winsys::Machine& machine, std::string_view appId, std::string_view valueName,
                          std::string_view principal) {
  PermissionValue value;
  if (const Win32Error rc = readPermissionValue(machine, appId, valueName, &value)) return rc;
  winsys::AccountName found;
  if (const Win32Error rc = winsys::lookupAccountName(machine, principal, &found)) return rc;
  // The new list holds exactly the old list's entries and one more.
  const std::size_t oldUsed = value.descriptor.dacl ? value.descriptor.dacl->bytesInUse() : winsys::kAclHeaderSize;
  // The 4 is the access mask between the entry's header and its SID. With an 8-byte list header, a
  // 4-byte entry header and a 12-byte SID, an empty list grows to 8 + 4 + 4 + 12 = 28 bytes.
  const std::size_t newSize = oldUsed + winsys::kAceHeaderSize + 4 + winsys::sidLength(found.sid);
  // A list's size is a 16-bit field; without this test the cast below would wrap, turning 0x10000
  // into 0.
  if (newSize > 0xFFFF) return winsys::ERROR_ALLOTTED_SPACE_EXCEEDED;
  winsys::Acl grown(static_cast<std::uint16_t>(newSize), winsys::kAclRevision);
  if (value.descriptor.dacl)
    for (const winsys::Ace& ace : value.descriptor.dacl->aces())
      if (const Win32Error rc = grown.addAce(ace)) return rc;
  if (const Win32Error rc = grown.addAccessAllowedAce(winsys::COM_RIGHTS_EXECUTE, found.sid)) return rc;
  value.descriptor.setDacl(true, std::move(grown));
  (void)writePermissionValue(machine, appId, valueName, value.descriptor);
  return winsys::ERROR_SUCCESS;
}

}  // namespace

// With allow false only the removal runs. With allow true the removal still comes first, so that a
// repeated grant replaces the principal's entry and does not pile up another.
Win32Error SetAppIdPermission(winsys::Machine& machine, std::string_view appId, std::string_view valueName,
                              std::string_view principal, bool allow) {
  const Win32Error removed = removePrincipals(machine, appId, valueName, principal);
  if (!allow) return removed;
  return grantPrincipal(machine, appId, valueName, principal);
}

}  // namespace sorvalen
