/*
 * Writes and removes the registry entries through which COM finds the server and Windows finds the
 * service. Each public function runs its steps inside one registry transaction and returns the
 * first failing code to it, with the text for the caller set by the helper that failed.
 * registerService builds on registerServer and then adds the service entry, while unregisterServer
 * removes what both have written.
 */
#include "registration.h"

#include <optional>

#include "brolt/traffic_class_control.h"

namespace broltctl {
namespace {

using namespace winsys;

// These three go into the Type, Start and ErrorControl values of the service entry as REG_DWORD.
constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
constexpr std::uint32_t kServiceDemandStart = 3;
constexpr std::uint32_t kServiceErrorNormal = 1;
// Three standard methods, four reserved, seven of the interface.
constexpr const char* kNumMethods = "14";

// The three paths are relative to HKEY_CLASSES_ROOT. Registering and removing both build them
// here, so they cannot drift apart.
std::string clsidKey() { return std::string("CLSID\\") + brolt::kClsidText; }
std::string appIdKey() { return std::string("AppID\\") + brolt::kAppIdText; }
std::string interfaceKey() { return std::string("Interface\\") + brolt::kIidText; }

// Writes one value under `root\path`, creating the key.
Win32Error setValue(Registry& registry, HKEY root, const std::string& path, const std::string& name,
                    std::uint32_t type, const std::vector<std::uint8_t>& data, std::string* error) {
  // An empty name means the key's default value, and the error text then shows the path alone. The
  // handle is given to a RegKey only after createKey succeeded. `error` may be null.
  HKEY raw = 0;
  Win32Error rc = registry.createKey(root, path, REG_OPTION_NON_VOLATILE, KEY_WRITE, &raw);
  if (rc == ERROR_SUCCESS) {
    RegKey key(registry, raw);
    rc = registry.setValue(key.get(), name, type, data);
  }
  if (rc != ERROR_SUCCESS && error)
    *error = "cannot write " + path + (name.empty() ? std::string() : "\\" + name) + ": " + win32ErrorText(rc);
  return rc;
}

// A missing tree counts as success, so unregistering works when the service was never registered
// or a former run already removed some entries.
Win32Error deleteTreeIfPresent(Registry& registry, HKEY root, const std::string& path, std::string* error) {
  const Win32Error rc = registry.deleteTree(root, path);
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error) *error = "cannot remove " + path + ": " + win32ErrorText(rc);
  return rc;
}

// The start type an administrator or setup gave the service, when its entry exists.
std::optional<std::uint32_t> existingStartType(Registry& registry) {
  // A missing key, a missing value, a type other than REG_DWORD or a size other than four bytes
  // all give nullopt, and registerService then falls back to on demand.
  HKEY raw = 0;
  if (registry.openKey(HKEY_LOCAL_MACHINE, kServicesKey, KEY_READ, &raw) != ERROR_SUCCESS) return std::nullopt;
  RegKey key(registry, raw);
  RegValue start;
  if (registry.queryValue(key.get(), "Start", &start) != ERROR_SUCCESS || start.type != REG_DWORD ||
      start.data.size() != 4)
    return std::nullopt;
  // The bytes are little-endian: 02 00 00 00 gives 2. The top byte is widened to unsigned before
  // the shift, because a value of 0x80 or more shifted by 24 would not fit a signed int.
  return static_cast<std::uint32_t>(start.data[0] | start.data[1] << 8 | start.data[2] << 16 |
                                    static_cast<std::uint32_t>(start.data[3]) << 24);
}

}  // namespace

Win32Error registerServer(Registry& registry, const std::string& serverCommand, std::string* error) {
  return registry.transaction([&]() -> Win32Error {
    const HKEY root = HKEY_CLASSES_ROOT;
    Win32Error rc;
    // ERROR_SUCCESS is zero, so the chain stops at the first write that fails and rc holds its
    // code. The class and the program's file name both point to the same AppID, which is where
    // registerService later adds the service name.
    if ((rc = setValue(registry, root, clsidKey(), "", REG_SZ, regString("TrafficClassControl Class"), error)) ||
        (rc = setValue(registry, root, clsidKey(), "AppID", REG_SZ, regString(brolt::kAppIdText), error)) ||
        (rc = setValue(registry, root, clsidKey() + "\\LocalServer32", "", REG_SZ, regString(serverCommand), error)) ||
        (rc = setValue(registry, root, appIdKey(), "", REG_SZ, regString("BroltCtl"), error)) ||
        (rc = setValue(registry, root, std::string("AppID\\") + kExeName, "AppID", REG_SZ,
                       regString(brolt::kAppIdText), error)) ||
        (rc = setValue(registry, root, interfaceKey(), "", REG_SZ, regString("ITrafficClassControl"), error)) ||
        (rc = setValue(registry, root, interfaceKey() + "\\NumMethods", "", REG_SZ, regString(kNumMethods), error)))
      return rc;
    return ERROR_SUCCESS;
  });
}

Win32Error unregisterServer(Registry& registry, std::string* error) {
  return registry.transaction([&]() -> Win32Error {
    Win32Error rc;
    // The AppID has two entries, one under its identifier and one under the program's file name,
    // and both must go. The service entry lies under another root, HKEY_LOCAL_MACHINE.
    if ((rc = deleteTreeIfPresent(registry, HKEY_CLASSES_ROOT, clsidKey(), error)) ||
        (rc = deleteTreeIfPresent(registry, HKEY_CLASSES_ROOT, appIdKey(), error)) ||
        (rc = deleteTreeIfPresent(registry, HKEY_CLASSES_ROOT, std::string("AppID\\") + kExeName, error)) ||
        (rc = deleteTreeIfPresent(registry, HKEY_CLASSES_ROOT, interfaceKey(), error)) ||
        (rc = deleteTreeIfPresent(registry, HKEY_LOCAL_MACHINE, kServicesKey, error)))
      return rc;
    return ERROR_SUCCESS;
  });
}

Win32Error registerService(Registry& registry, const std::string& serverCommand, const std::string& imagePath,
                           std::string* error) {
  return registry.transaction([&]() -> Win32Error {
    Win32Error rc;
    // Registering again keeps the start type (setup makes it automatic;
    // a second registration must not turn that back to on demand).
    const std::uint32_t startType = existingStartType(registry).value_or(kServiceDemandStart);
    if ((rc = registerServer(registry, serverCommand, error))) return rc;
    const HKEY root = HKEY_LOCAL_MACHINE;
    // Start is overwritten here, so the existing type has to be read before this chain. A service
    // set to 2 is written back as 2; without an entry it gets 3.
    if ((rc = setValue(registry, root, kServicesKey, "Type", REG_DWORD, regDword(kServiceWin32OwnProcess), error)) ||
        (rc = setValue(registry, root, kServicesKey, "Start", REG_DWORD, regDword(startType), error)) ||
        (rc = setValue(registry, root, kServicesKey, "ErrorControl", REG_DWORD, regDword(kServiceErrorNormal), error)) ||
        (rc = setValue(registry, root, kServicesKey, "ImagePath", REG_EXPAND_SZ, regString(imagePath), error)) ||
        (rc = setValue(registry, root, kServicesKey, "DisplayName", REG_SZ, regString(kServiceName), error)) ||
        (rc = setValue(registry, root, kServicesKey, "ObjectName", REG_SZ, regString("LocalSystem"), error)) ||
        // COM starts the service rather than the program for this AppID.
        (rc = setValue(registry, HKEY_CLASSES_ROOT, appIdKey(), "LocalService", REG_SZ, regString(kServiceName), error)))
      return rc;
    return ERROR_SUCCESS;
  });
}

}  // namespace broltctl
