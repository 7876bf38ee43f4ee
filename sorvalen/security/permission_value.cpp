/*
 * Loads and stores one permission value as a security descriptor. Both directions build the same
 * key path; reading turns the stored self-relative bytes into an absolute descriptor, and writing
 * turns one back into bytes. Because an absent value reads as a default and the write creates a
 * missing key, a caller can read, edit and write back without preparing the registry first.
 */
#include "permission_value.h"

#include "default_permission_descriptor.h"
#include "winsys/registry.h"

namespace sorvalen {

std::string appIdKeyPath(std::string_view appId) {
  // Only the first character decides: "{X}" and "X" both give "APPID\{X}". The empty test must
  // come first, since front() on an empty view is undefined; an empty identifier gives "APPID\{}".
  if (!appId.empty() && appId.front() == '{') return "APPID\\" + std::string(appId);
  return "APPID\\{" + std::string(appId) + "}";
}

winsys::Win32Error readPermissionValue(winsys::Machine& machine, std::string_view appId,
                                       std::string_view valueName, PermissionValue* value, std::string* detail) {
  winsys::Registry& registry = machine.registry();
  winsys::HKEY raw = 0;
  const winsys::Win32Error opened =
      registry.openKey(winsys::HKEY_CLASSES_ROOT, appIdKeyPath(appId), winsys::KEY_ALL_ACCESS, &raw);
  // Only a missing key counts as an absent value. Other failures, such as denied access, go back
  // as errors, so the default is not mistaken for the list of a key that exists but did not open.
  if (opened == winsys::ERROR_FILE_NOT_FOUND) {
    value->builtHere = true;
    return DefaultPermissionDescriptor(machine, &value->descriptor);
  }
  if (opened != winsys::ERROR_SUCCESS) return opened;
  winsys::RegKey key(registry, raw);
  winsys::RegValue stored;
  if (registry.queryValue(key.get(), valueName, &stored) != winsys::ERROR_SUCCESS) {
    value->builtHere = true;
    return DefaultPermissionDescriptor(machine, &value->descriptor);
  }
  // The bytes are already in `stored`, so the key is not needed while they are parsed.
  key.reset();
  winsys::SecurityFormatError error;
  if (!winsys::readSelfRelative(stored.data, &value->descriptor, &error)) {
    if (detail) *detail = std::string(valueName) + " of " + appIdKeyPath(appId) + ": " + error.describe();
    return error.code;
  }
  value->builtHere = false;
  return winsys::ERROR_SUCCESS;
}

winsys::Win32Error writePermissionValue(winsys::Machine& machine, std::string_view appId, std::string_view valueName,
                                        const winsys::SecurityDescriptor& descriptor) {
  const std::vector<std::uint8_t> bytes = winsys::makeSelfRelative(descriptor);
  winsys::Registry& registry = machine.registry();
  winsys::HKEY raw = 0;
  winsys::Win32Error rc = registry.createKey(winsys::HKEY_CLASSES_ROOT, appIdKeyPath(appId),
                                             winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_ALL_ACCESS, &raw);
  if (rc != winsys::ERROR_SUCCESS) return rc;
  winsys::RegKey key(registry, raw);
  return registry.setValue(key.get(), valueName, winsys::REG_BINARY, bytes);
}

}  // namespace sorvalen
