/*
 * Sorts a reported version by platform identifier, then by major version on NT or by build on the
 * 95 platform.
 */
#include "common/setup/os_classes.h"

namespace halvane::setup {
namespace {
// The high word must go before comparing: 0x04000457 gives 1111, an OSR2 build, but unmasked it
// would pass as Windows 98.
std::uint32_t buildLowWord(const winsys::OsVersion& version) { return version.buildNumber & 0xFFFF; }
bool is95Platform(const winsys::OsVersion& version) {
  return version.platformId == winsys::VER_PLATFORM_WIN32_WINDOWS;
}
}  // namespace

bool isNtPlatform(const winsys::OsVersion& version) { return version.platformId == winsys::VER_PLATFORM_WIN32_NT; }

bool isNtFamily(const winsys::OsVersion& version) {
  return isNtPlatform(version) && (version.major == 4 || version.major == 5);
}

bool isWin95Osr2(const winsys::OsVersion& version) {
  return is95Platform(version) && buildLowWord(version) > 1110 && buildLowWord(version) < 1998;
}

bool isWin98OrLater(const winsys::OsVersion& version) { return is95Platform(version) && buildLowWord(version) > 1997; }

}  // namespace halvane::setup
