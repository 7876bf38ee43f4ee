// The Windows versions a machine can be: what each reports about itself and
// where it keeps its directories.
#pragma once

#include <string>
#include <string_view>

#include "winsys/machine.h"

namespace winsys::machine {

struct PresetFacts {
  OsPreset preset;
  std::string_view name;          // "win95" ...
  std::string_view productName;   // shown by `winsys info` and in the version keys
  OsVersion version;              // as GetVersionEx reports it
  std::string_view versionNumber; // the 95 family's "VersionNumber" value ("4.00.950")
  std::string_view windowsDir;    // Windows paths
  std::string_view systemDir;
  std::string_view tempDir;       // may name %USERPROFILE%
  std::string_view profilesDir;   // where user profiles live; empty: no profiles (95 family)
  std::string_view allUsersDir;   // the All Users folder
};

const PresetFacts& presetFacts(OsPreset preset);
bool isNtFamily(OsPreset preset);

// The build number field as the version record carries it: on the 95 family
// the major and minor version fill the high word.
std::uint32_t versionBuildField(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                                std::uint32_t platformId);

}  // namespace winsys::machine
