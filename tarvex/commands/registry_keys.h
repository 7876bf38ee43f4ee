// How the registry commands name and open keys: relative to the root chosen
// by REG_SET_ROOT, one leading backslash ignored, and never a handle that
// outlives the command (winsys::RegKey closes it).
#pragma once

#include <optional>
#include <string_view>

#include "winsys/registry.h"

namespace tarvex {

class TF_Tarvex;

// The root key of a REG_SET_ROOT name ("HKCU", "HKCR", "HKLM", "HKU",
// "HKCC", compared exactly); nothing for any other name.
std::optional<winsys::HKEY> scriptRootKey(std::string_view name);

// A key path as scripts write it, without its one optional leading backslash.
std::string_view scriptKeyPath(std::string_view path);

// Opens `path` below `root` without creating it: with full access, and with
// read access when full access is refused. Empty when it cannot be opened.
winsys::RegKey openExistingKey(winsys::Registry& registry, winsys::HKEY root, std::string_view path);

// The same below the form's RegistryRoot; empty before REG_SET_ROOT, as if
// the key were missing.
winsys::RegKey openScriptKey(TF_Tarvex& form, std::string_view path);

// Opens `path` below the form's RegistryRoot, creating it (non-volatile, full
// access) when it is missing. Empty, with the reason in `error`, when that
// fails; before REG_SET_ROOT the reason is ERROR_FILE_NOT_FOUND.
winsys::RegKey createScriptKey(TF_Tarvex& form, std::string_view path, winsys::Win32Error* error = nullptr);

}  // namespace tarvex
