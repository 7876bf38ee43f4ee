/*
 * Writes and removes the registry entries that let COM find the proxy library for the control
 * interface. Both public functions run their steps inside one registry transaction and hand it the
 * first error. The key paths come from the same two helpers in both, so removal addresses the keys
 * that registration wrote.
 */
#include "proxy_registration.h"

#include "brolt/traffic_class_control.h"

namespace broltps {
namespace {

using namespace winsys;

std::string interfaceKey() { return std::string("Interface\\") + brolt::kIidText; }
std::string proxyClassKey() { return std::string("CLSID\\") + brolt::kIidText; }

// Creates the key if needed and sets one string value under it. An empty name addresses the key's
// default value.
Win32Error setString(Registry& registry, const std::string& keyPath, std::string_view name, std::string_view text) {
  HKEY key = 0;
  Win32Error rc = registry.createKey(HKEY_CLASSES_ROOT, keyPath, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = registry.setValue(key, name, REG_SZ, regString(text));
  // The key is closed whether or not the value was set, and rc still holds the result of setValue.
  registry.closeKey(key);
  return rc;
}

// A missing key counts as success, which makes unregistering repeatable.
Win32Error deleteIfPresent(Registry& registry, const std::string& keyPath) {
  const Win32Error rc = registry.deleteTree(HKEY_CLASSES_ROOT, keyPath);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

Win32Error registerProxy(Registry& registry, const std::string& libraryPath) {
  return registry.transaction([&]() -> Win32Error {
    Win32Error rc;
    // ERROR_SUCCESS is zero, so the || chain stops at the first step that fails and rc keeps that
    // step's error.
    if ((rc = setString(registry, interfaceKey() + "\\ProxyStubClsid32", "", brolt::kIidText)) ||
        (rc = setString(registry, proxyClassKey(), "", "PSFactoryBuffer")) ||
        (rc = setString(registry, proxyClassKey() + "\\InprocServer32", "", libraryPath)) ||
        (rc = setString(registry, proxyClassKey() + "\\InprocServer32", "ThreadingModel", "Both")))
      return rc;
    return ERROR_SUCCESS;
  });
}

Win32Error unregisterProxy(Registry& registry) {
  return registry.transaction([&]() -> Win32Error {
    Win32Error rc;
    if ((rc = deleteIfPresent(registry, interfaceKey() + "\\ProxyStubClsid32")) ||
        (rc = deleteIfPresent(registry, proxyClassKey())))
      return rc;
    return ERROR_SUCCESS;
  });
}

}  // namespace broltps
