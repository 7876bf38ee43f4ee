// Reading and writing one COM permission value (AccessPermission,
// LaunchPermission) of an application identifier's key under
// HKEY_CLASSES_ROOT\APPID.
#pragma once

#include <string>
#include <string_view>

#include "winsys/errors.h"
#include "winsys/machine.h"
#include "winsys/security_descriptor.h"

namespace sorvalen {

// "APPID\{...}" for an identifier with its braces, "APPID\{...}" made from
// one without.
std::string appIdKeyPath(std::string_view appId);

struct PermissionValue {
  winsys::SecurityDescriptor descriptor;  // absolute
  bool builtHere = false;                 // the default, the value being absent
};

// Opens the key with all access: a missing key, or a value that is missing
// or cannot be read, gives the default descriptor; another failure to open
// is the error. A value whose bytes are no self-relative descriptor is that
// error (ERROR_INVALID_SECURITY_DESCR and its kin), and `detail` says what
// is wrong at which offset.
winsys::Win32Error readPermissionValue(winsys::Machine& machine, std::string_view appId,
                                       std::string_view valueName, PermissionValue* value,
                                       std::string* detail = nullptr);

// Writes the descriptor in self-relative form as a binary value, creating
// the key when missing. The registry's answer; the callers do not report it.
winsys::Win32Error writePermissionValue(winsys::Machine& machine, std::string_view appId, std::string_view valueName,
                                        const winsys::SecurityDescriptor& descriptor);

}  // namespace sorvalen
