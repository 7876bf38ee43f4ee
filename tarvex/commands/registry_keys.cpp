/*
 * Turns the root names and key paths that scripts write into open registry keys. A path loses one
 * leading backslash and is opened or created below a root: the one passed in, or the form's
 * RegistryRoot. Failure comes back as an empty RegKey, so callers test the result before using it.
 */
#include "commands/registry_keys.h"

#include <string>

#include "engine/tf_tarvex.h"

namespace tarvex {

std::optional<winsys::HKEY> scriptRootKey(std::string_view name) {
  struct Root {
    std::string_view name;
    winsys::HKEY key;
  };
  static constexpr Root kRoots[] = {
      {"HKCU", winsys::HKEY_CURRENT_USER},   {"HKCR", winsys::HKEY_CLASSES_ROOT},
      {"HKLM", winsys::HKEY_LOCAL_MACHINE},  {"HKU", winsys::HKEY_USERS},
      {"HKCC", winsys::HKEY_CURRENT_CONFIG},
  };
  for (const Root& root : kRoots)
    if (root.name == name) return root.key;
  return std::nullopt;
}

std::string_view scriptKeyPath(std::string_view path) {
  // A second backslash stays: \\A becomes \A. The result views the caller's text.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  return path;
}

winsys::RegKey openExistingKey(winsys::Registry& registry, winsys::HKEY root, std::string_view path) {
  const std::string_view subKey = scriptKeyPath(path);
  winsys::HKEY raw = 0;
  winsys::Win32Error error = registry.openKey(root, subKey, winsys::KEY_ALL_ACCESS, &raw);
  // Only a refusal is tried again; a missing key fails at once. The caller is not told which
  // access it got, so a write through the key can still fail.
  if (error == winsys::ERROR_ACCESS_DENIED) error = registry.openKey(root, subKey, winsys::KEY_READ, &raw);
  if (error != winsys::ERROR_SUCCESS) return {};
  return winsys::RegKey(registry, raw);
}

winsys::RegKey openScriptKey(TF_Tarvex& form, std::string_view path) {
  if (!form.RegistryRoot) return {};
  return openExistingKey(form.machine().registry(), *form.RegistryRoot, path);
}

winsys::RegKey createScriptKey(TF_Tarvex& form, std::string_view path, winsys::Win32Error* error) {
  // Stays the reason when no root is set, since the registry is then not asked.
  winsys::Win32Error status = winsys::ERROR_FILE_NOT_FOUND;
  winsys::RegKey key;
  if (form.RegistryRoot) {
    winsys::Registry& registry = form.machine().registry();
    winsys::HKEY raw = 0;
    status = registry.createKey(*form.RegistryRoot, scriptKeyPath(path), winsys::REG_OPTION_NON_VOLATILE,
                                winsys::KEY_ALL_ACCESS, &raw);
    if (status == winsys::ERROR_SUCCESS) key = winsys::RegKey(registry, raw);
  }
  if (error) *error = status;
  return key;
}

}  // namespace tarvex
