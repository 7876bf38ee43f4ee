// The service database: the subkeys of HKLM\SYSTEM\CurrentControlSet\Services
// with Windows' value names. A subkey is a service when it has a Type value,
// so services that other code writes straight into the registry are seen.
// Nothing is cached: each question reads the registry, which is shared by
// every process of the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/registry.h"
#include "winsys/services.h"

namespace winsys::services {

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// How long a service process has to report (milliseconds), as Windows reads it.
inline constexpr std::string_view kControlKey = "SYSTEM\\CurrentControlSet\\Control";
inline constexpr std::string_view kPipeTimeoutValue = "ServicesPipeTimeout";
inline constexpr std::uint32_t kDefaultPipeTimeoutMs = 30000;
inline constexpr std::size_t kMaxServiceNameChars = 256;

// ERROR_INVALID_NAME for an empty or too long name or one with a slash or
// backslash; ERROR_SUCCESS otherwise.
Win32Error validateServiceName(std::string_view name);
// ERROR_INVALID_PARAMETER for an unknown type, start type or error control,
// a boot or system start of a service that is no driver, or an empty image
// path of a service that is no driver.
Win32Error validateConfig(const ServiceConfig& config);
bool isDriverType(std::uint32_t serviceType);

class ServiceDatabase {
 public:
  explicit ServiceDatabase(Registry& registry) : registry_(registry) {}

  // The service's name as its key spells it; nothing when there is no such service.
  std::optional<std::string> canonicalName(std::string_view name);
  // ERROR_SERVICE_DOES_NOT_EXIST when there is no such service.
  Win32Error readConfig(std::string_view name, ServiceConfig* config);
  // The ImagePath as written, with its registry type (REG_SZ or REG_EXPAND_SZ).
  std::optional<RegValue> imagePath(std::string_view name);
  bool isMarkedForDelete(std::string_view name);
  // Every service, in the registry's order.
  std::vector<std::string> serviceNames();
  // Whether `displayName` is another service's name or display name.
  bool displayNameInUse(std::string_view displayName, std::string_view exceptService);

  // Writes a new service's key whole, in one transaction.
  Win32Error create(std::string_view name, const ServiceConfig& config);
  // SERVICE_NO_CHANGE / nothing keep a setting; the result is validated
  // as a whole before anything is written.
  Win32Error change(std::string_view name, std::uint32_t serviceType, std::uint32_t startType,
                    std::uint32_t errorControl, const std::optional<std::string>& binaryPathName,
                    const std::optional<std::string>& displayName);
  // DeleteFlag=1: the key goes when the service stops.
  Win32Error markForDelete(std::string_view name);
  Win32Error remove(std::string_view name);

  // ServicesPipeTimeout, or the default when it is missing or not a number above 0.
  std::uint32_t pipeTimeoutMs();

 private:
  Registry& registry_;
};

}  // namespace winsys::services
