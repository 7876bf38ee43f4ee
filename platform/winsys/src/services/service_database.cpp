/*
 * Stores each service's settings as values of its key under Services and reads them back with
 * defaults for what is missing. Operations on an existing service go through openService, which
 * refuses bad names and keys without a Type value. create and change do their writes inside one
 * registry transaction. Deletion has two steps: markForDelete only sets a flag, and remove takes
 * the key away. create tests neither the name nor the settings, so validateServiceName and
 * validateConfig have to be called before it.
 */
#include "services/service_database.h"

#include "services/name_compare.h"

namespace winsys::services {

namespace {

// The name is joined unchecked, so a backslash in it would lead to a deeper key.
std::string keyOf(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

// Gives nothing both for a missing value and for one that is no number, so a caller's value_or
// default covers both.
std::optional<std::uint32_t> dwordValue(Registry& registry, HKEY key, std::string_view name) {
  RegValue value;
  std::uint32_t number = 0;
  if (registry.queryValue(key, name, &value) != ERROR_SUCCESS || !regValueAsDword(value, &number))
    return std::nullopt;
  return number;
}

// Missing, unreadable and non-string values all come back as an empty string.
std::string stringValue(Registry& registry, HKEY key, std::string_view name) {
  RegValue value;
  if (registry.queryValue(key, name, &value) != ERROR_SUCCESS) return {};
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return {};
  return regValueAsString(value);
}

// The open key of a service: a subkey of Services with a Type value.
RegKey openService(Registry& registry, std::string_view name, std::uint32_t access) {
  // Without this, "Foo\Parameters" would open a subkey of the service Foo as if it were a service.
  if (validateServiceName(name) != ERROR_SUCCESS) return {};
  HKEY raw = 0;
  if (registry.openKey(HKEY_LOCAL_MACHINE, keyOf(name), access, &raw) != ERROR_SUCCESS) return {};
  // Wrapped before the Type test so that the early return does not leave the raw key open.
  RegKey key(registry, raw);
  if (!dwordValue(registry, key.get(), "Type")) return {};
  return key;
}

Win32Error setDword(Registry& registry, HKEY key, std::string_view name, std::uint32_t value) {
  return registry.setValue(key, name, REG_DWORD, regDword(value));
}

Win32Error setString(Registry& registry, HKEY key, std::string_view name, std::uint32_t type,
                     std::string_view text) {
  return registry.setValue(key, name, type, regString(text));
}

}  // namespace

// Compares the whole value, so a driver type with any extra flag is not recognized. validateConfig
// removes the interactive flag before asking.
bool isDriverType(std::uint32_t serviceType) {
  return serviceType == SERVICE_KERNEL_DRIVER || serviceType == SERVICE_FILE_SYSTEM_DRIVER;
}

Win32Error validateServiceName(std::string_view name) {
  // The limit is inclusive: a size of 256 passes and 257 fails.
  if (name.empty() || name.size() > kMaxServiceNameChars) return ERROR_INVALID_NAME;
  if (name.find_first_of("\\/") != std::string_view::npos) return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

Win32Error validateConfig(const ServiceConfig& config) {
  // The interactive flag is set aside so the type can be compared exactly: 0x110 becomes 0x10, an
  // own process. 0x30, own and shared at once, equals neither and is refused.
  const std::uint32_t base = config.serviceType & ~SERVICE_INTERACTIVE_PROCESS;
  const bool win32 = base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
  if (!win32 && !isDriverType(base)) return ERROR_INVALID_PARAMETER;
  // Needed because the flag was removed from `base`, where a driver carrying it looks like a plain
  // driver.
  if (!win32 && (config.serviceType & SERVICE_INTERACTIVE_PROCESS)) return ERROR_INVALID_PARAMETER;
  // The start types run from 0 to SERVICE_DISABLED and the value is unsigned, so an upper bound is
  // enough.
  if (config.startType > SERVICE_DISABLED) return ERROR_INVALID_PARAMETER;
  if (win32 && (config.startType == SERVICE_BOOT_START || config.startType == SERVICE_SYSTEM_START))
    return ERROR_INVALID_PARAMETER;
  if (config.errorControl > SERVICE_ERROR_CRITICAL) return ERROR_INVALID_PARAMETER;
  // A driver without an image loads System32\Drivers\<name>.sys; a process needs its command line.
  if (win32 && config.binaryPathName.empty()) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

std::optional<std::string> ServiceDatabase::canonicalName(std::string_view name) {
  RegKey key = openService(registry_, name, KEY_READ);
  if (!key) return std::nullopt;
  std::string path;
  // The service is known to exist at this point, so a path that cannot be read falls back to the
  // caller's spelling and not to "no such service".
  if (registry_.keyPath(key.get(), &path) != ERROR_SUCCESS) return std::string(name);
  const std::size_t slash = path.rfind('\\');
  // A path ending in \Services\Spooler gives Spooler, even when the caller asked for "spooler".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Win32Error ServiceDatabase::readConfig(std::string_view name, ServiceConfig* config) {
  RegKey key = openService(registry_, name, KEY_READ);
  if (!key) return ERROR_SERVICE_DOES_NOT_EXIST;
  // Filled locally and moved out at the end, so `*config` is untouched when the service does not
  // exist.
  ServiceConfig c;
  c.serviceType = dwordValue(registry_, key.get(), "Type").value_or(0);
  // Only Type is required of a service's key. Keys written by other code may lack the rest, and
  // then read as a demand start with normal error control.
  c.startType = dwordValue(registry_, key.get(), "Start").value_or(SERVICE_DEMAND_START);
  c.errorControl = dwordValue(registry_, key.get(), "ErrorControl").value_or(SERVICE_ERROR_NORMAL);
  c.binaryPathName = stringValue(registry_, key.get(), "ImagePath");
  c.loadOrderGroup = stringValue(registry_, key.get(), "Group");
  RegValue depends;
  // A value that is not REG_MULTI_SZ is taken as a single dependency.
  if (registry_.queryValue(key.get(), "DependOnService", &depends) == ERROR_SUCCESS)
    c.dependencies = depends.type == REG_MULTI_SZ ? regMultiStrings(depends)
                                                  : std::vector<std::string>{regValueAsString(depends)};
  c.serviceStartName = stringValue(registry_, key.get(), "ObjectName");
  if (c.serviceStartName.empty() && !isDriverType(c.serviceType)) c.serviceStartName = "LocalSystem";
  c.displayName = stringValue(registry_, key.get(), "DisplayName");
  // The display name falls back to the name as the key spells it, so displayNameInUse has a name
  // to compare for services that never set one.
  if (c.displayName.empty()) c.displayName = canonicalName(name).value_or(std::string(name));
  *config = std::move(c);
  return ERROR_SUCCESS;
}

std::optional<RegValue> ServiceDatabase::imagePath(std::string_view name) {
  RegKey key = openService(registry_, name, KEY_READ);
  RegValue value;
  // Nothing means either no such service or a service without an ImagePath.
  if (!key || registry_.queryValue(key.get(), "ImagePath", &value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool ServiceDatabase::isMarkedForDelete(std::string_view name) {
  RegKey key = openService(registry_, name, KEY_READ);
  // A missing service, a missing flag and a flag that is no number all read as not marked.
  return key && dwordValue(registry_, key.get(), "DeleteFlag").value_or(0) != 0;
}

std::vector<std::string> ServiceDatabase::serviceNames() {
  std::vector<std::string> names;
  HKEY raw = 0;
  if (registry_.openKey(HKEY_LOCAL_MACHINE, kServicesKey, KEY_READ, &raw) != ERROR_SUCCESS) return names;
  RegKey services(registry_, raw);
  std::string name;
  for (std::uint32_t i = 0; registry_.enumKey(services.get(), i, &name) == ERROR_SUCCESS; ++i) {
    HKEY sub = 0;
    // A subkey that cannot be opened is skipped, while a failing enumKey ends the list.
    if (registry_.openKey(services.get(), name, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    RegKey key(registry_, sub);
    if (dwordValue(registry_, key.get(), "Type")) names.push_back(name);
  }
  return names;
}

bool ServiceDatabase::displayNameInUse(std::string_view displayName, std::string_view exceptService) {
  // An empty display name stands for the service's own name, so it cannot clash.
  if (displayName.empty()) return false;
  for (const std::string& other : serviceNames()) {
    // The service being changed is left out, so setting its present display name again is no
    // duplicate.
    if (equalsIgnoringCase(other, exceptService)) continue;
    if (equalsIgnoringCase(other, displayName)) return true;
    ServiceConfig config;
    if (readConfig(other, &config) == ERROR_SUCCESS && equalsIgnoringCase(config.displayName, displayName))
      return true;
  }
  return false;
}

Win32Error ServiceDatabase::create(std::string_view name, const ServiceConfig& config) {
  return registry_.transaction([&]() -> Win32Error {
    HKEY raw = 0;
    std::uint32_t disposition = 0;
    Win32Error rc =
        registry_.createKey(HKEY_LOCAL_MACHINE, keyOf(name), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw, &disposition);
    if (rc != ERROR_SUCCESS) return rc;
    RegKey key(registry_, raw);
    // ERROR_SUCCESS is 0, so the chain stops at the first failed write, with its code in `rc`.
    if ((rc = setDword(registry_, key.get(), "Type", config.serviceType)) ||
        (rc = setDword(registry_, key.get(), "Start", config.startType)) ||
        (rc = setDword(registry_, key.get(), "ErrorControl", config.errorControl)))
      return rc;
    // Empty settings are not written, which leaves the defaults to readConfig.
    if (!config.binaryPathName.empty() &&
        (rc = setString(registry_, key.get(), "ImagePath", REG_EXPAND_SZ, config.binaryPathName)))
      return rc;
    if (!config.displayName.empty() &&
        (rc = setString(registry_, key.get(), "DisplayName", REG_SZ, config.displayName)))
      return rc;
    // The default account is written out for processes; a driver gets an ObjectName only when one
    // was given.
    std::string account = config.serviceStartName;
    if (account.empty() && !isDriverType(config.serviceType)) account = "LocalSystem";
    if (!account.empty() && (rc = setString(registry_, key.get(), "ObjectName", REG_SZ, account))) return rc;
    if (!config.loadOrderGroup.empty() &&
        (rc = setString(registry_, key.get(), "Group", REG_SZ, config.loadOrderGroup)))
      return rc;
    if (!config.dependencies.empty() &&
        (rc = registry_.setValue(key.get(), "DependOnService", REG_MULTI_SZ, regMultiString(config.dependencies))))
      return rc;
    return ERROR_SUCCESS;
  });
}

Win32Error ServiceDatabase::change(std::string_view name, std::uint32_t serviceType, std::uint32_t startType,
                                   std::uint32_t errorControl, const std::optional<std::string>& binaryPathName,
                                   const std::optional<std::string>& displayName) {
  ServiceConfig config;
  Win32Error rc = readConfig(name, &config);
  if (rc != ERROR_SUCCESS) return rc;
  if (serviceType != SERVICE_NO_CHANGE) config.serviceType = serviceType;
  if (startType != SERVICE_NO_CHANGE) config.startType = startType;
  if (errorControl != SERVICE_NO_CHANGE) config.errorControl = errorControl;
  if (binaryPathName) config.binaryPathName = *binaryPathName;
  if (displayName) config.displayName = *displayName;
  // The merged settings are tested, because a change can be valid alone and wrong for this
  // service. Setting only SERVICE_BOOT_START on an own-process service is refused here, before any
  // write.
  if ((rc = validateConfig(config)) != ERROR_SUCCESS) return rc;
  if (displayName && displayNameInUse(*displayName, name)) return ERROR_DUPLICATE_SERVICE_NAME;
  return registry_.transaction([&]() -> Win32Error {
    RegKey key = openService(registry_, name, KEY_ALL_ACCESS);
    // Opened anew for writing, and tested again because the service may have gone since
    // readConfig.
    if (!key) return ERROR_SERVICE_DOES_NOT_EXIST;
    Win32Error rc2 = ERROR_SUCCESS;
    // Writes the caller's values and not the merged ones, so the defaults that readConfig filled
    // in do not end up in the registry.
    if (serviceType != SERVICE_NO_CHANGE && (rc2 = setDword(registry_, key.get(), "Type", serviceType))) return rc2;
    if (startType != SERVICE_NO_CHANGE && (rc2 = setDword(registry_, key.get(), "Start", startType))) return rc2;
    if (errorControl != SERVICE_NO_CHANGE && (rc2 = setDword(registry_, key.get(), "ErrorControl", errorControl)))
      return rc2;
    if (binaryPathName && (rc2 = setString(registry_, key.get(), "ImagePath", REG_EXPAND_SZ, *binaryPathName)))
      return rc2;
    if (displayName && (rc2 = setString(registry_, key.get(), "DisplayName", REG_SZ, *displayName))) return rc2;
    return ERROR_SUCCESS;
  });
}

Win32Error ServiceDatabase::markForDelete(std::string_view name) {
  RegKey key = openService(registry_, name, KEY_ALL_ACCESS);
  if (!key) return ERROR_SERVICE_DOES_NOT_EXIST;
  // The rest of the key stays readable until remove() is called.
  return setDword(registry_, key.get(), "DeleteFlag", 1);
}

Win32Error ServiceDatabase::remove(std::string_view name) {
  // Also keeps deleteTree away from bad names and from subkeys that are no service. An empty name
  // would otherwise give a path ending at Services itself.
  if (!canonicalName(name)) return ERROR_SERVICE_DOES_NOT_EXIST;
  return registry_.deleteTree(HKEY_LOCAL_MACHINE, keyOf(name));
}

std::uint32_t ServiceDatabase::pipeTimeoutMs() {
  HKEY raw = 0;
  if (registry_.openKey(HKEY_LOCAL_MACHINE, kControlKey, KEY_READ, &raw) != ERROR_SUCCESS)
    return kDefaultPipeTimeoutMs;
  RegKey key(registry_, raw);
  // 0 stands for a missing or unusable value too, so a stored 0 also gives the default.
  const std::uint32_t value = dwordValue(registry_, key.get(), kPipeTimeoutValue).value_or(0);
  return value == 0 ? kDefaultPipeTimeoutMs : value;
}

}  // namespace winsys::services
