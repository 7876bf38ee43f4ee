/*
 * Converts between platform names and their numeric ids, and stores a new Windows version in a
 * machine's configuration file. The setter checks the numbers and the administrator right first,
 * then locks the machine, reads its file again, replaces the version fields and saves. The Machine
 * passed in is not updated: it goes on reporting the version it was opened with, and a machine
 * opened afterwards reads the new one.
 */
#include "winsys/os_version_setting.h"

#include <cctype>

#include "machine/file_lock.h"
#include "machine/machine_impl.h"
#include "machine/presets.h"

namespace winsys {
namespace {

struct PlatformName {
  std::uint32_t id;
  std::string_view name;
};
constexpr PlatformName kPlatforms[] = {
    {VER_PLATFORM_WIN32s, "win32s"}, {VER_PLATFORM_WIN32_WINDOWS, "windows"}, {VER_PLATFORM_WIN32_NT, "nt"}};

// The casts matter: std::tolower is undefined for a negative char other than EOF.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::uint32_t> parsePlatformName(std::string_view text) {
  for (const auto& platform : kPlatforms)
    if (sameIgnoringCase(text, platform.name)) return platform.id;
  if (sameIgnoringCase(text, "95")) return VER_PLATFORM_WIN32_WINDOWS;
  // The digit is the id itself, so "2" gives 2 (nt), while "3" and "02" give nothing.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '2') return static_cast<std::uint32_t>(text[0] - '0');
  return std::nullopt;
}

// The "unknown" returned for other ids is not a name parsePlatformName accepts.
std::string_view platformName(std::uint32_t platformId) {
  for (const auto& platform : kPlatforms)
    if (platform.id == platformId) return platform.name;
  return "unknown";
}

Win32Error setMachineOsVersion(const Machine& machine, const OsVersionNumbers& numbers, std::string* error) {
  auto fail = [&](Win32Error code, const std::string& why) {
    if (error) *error = why;
    return code;
  };
  if (numbers.platformId > VER_PLATFORM_WIN32_NT)
    return fail(ERROR_INVALID_PARAMETER, "platform " + std::to_string(numbers.platformId) +
                                             " is not one (0 win32s, 1 windows, 2 nt)");
  if (numbers.build > 0xFFFF)
    return fail(ERROR_INVALID_PARAMETER,
                "build " + std::to_string(numbers.build) + " is above 65535, the largest build a version record holds");
  // Each number must fit in one byte, as the build above must fit in 16 bits.
  if (numbers.major > 0xFF || numbers.minor > 0xFF)
    return fail(ERROR_INVALID_PARAMETER, "major and minor version must be at most 255");
  if (!machine.isAdministrator())
    return fail(ERROR_ACCESS_DENIED, "only an administrator of the machine may change its version");

  const std::filesystem::path& dir = machine.dir();
  // Held until return, so the read, the change and the save are one step for others taking this
  // lock.
  machine::FileLock lock(dir / machine::kLockName);
  std::string loadError;
  auto config = machine::loadConfig(dir, &loadError);
  if (!config) return fail(ERROR_BADDB, loadError);
  config->version.platformId = numbers.platformId;
  config->version.major = numbers.major;
  config->version.minor = numbers.minor;
  // The stored field depends on all four numbers, so it must be computed again even when only the
  // platform or the major version changes.
  config->version.buildNumber =
      machine::versionBuildField(numbers.major, numbers.minor, numbers.build, numbers.platformId);
  std::string saveError;
  if (!machine::configToIni(*config).save(dir / machine::kIniName, &saveError))
    return fail(ERROR_ACCESS_DENIED, saveError);
  return ERROR_SUCCESS;
}

}  // namespace winsys
