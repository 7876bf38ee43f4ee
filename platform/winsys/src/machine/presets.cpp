/*
 * Keeps one table of the Windows versions a machine can be and answers lookups from it. The public
 * name functions at the end go through presetFacts, which scans the table by enum value, so a
 * row's position matters only for the fallback. The table is built on first use and never changes,
 * so references and string views into it stay good for the rest of the run.
 */
#include "machine/presets.h"

#include <array>
#include <cctype>

namespace winsys {
namespace machine {

std::uint32_t versionBuildField(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                                std::uint32_t platformId) {
  // Masking keeps each part in its own bits: 4, 10, 1998 gives 0x040A07CE. Other platforms get the
  // build unchanged, such as 1381.
  if (platformId == VER_PLATFORM_WIN32_WINDOWS)
    return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (build & 0xFFFF);
  return build;
}

namespace {

constexpr std::uint32_t k95 = VER_PLATFORM_WIN32_WINDOWS;
constexpr std::uint32_t kNt = VER_PLATFORM_WIN32_NT;

const std::array<PresetFacts, 6>& allPresets() {
  static const std::array<PresetFacts, 6> presets = {{
      {OsPreset::Win95, "win95", "Windows 95",
       {4, 0, versionBuildField(4, 0, 950, k95), k95, ""}, "4.00.950",
       "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP\\", "", "C:\\WINDOWS\\All Users"},
      {OsPreset::Win95Osr2, "win95osr2", "Windows 95",
       {4, 0, versionBuildField(4, 0, 1111, k95), k95, "B"}, "4.00.1111",
       "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP\\", "", "C:\\WINDOWS\\All Users"},
      {OsPreset::Win98, "win98", "Windows 98",
       {4, 10, versionBuildField(4, 10, 1998, k95), k95, ""}, "4.10.1998",
       "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP\\", "", "C:\\WINDOWS\\All Users"},
      {OsPreset::Win98Se, "win98se", "Windows 98",
       {4, 10, versionBuildField(4, 10, 2222, k95), k95, " A "}, "4.10.2222",
       "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP\\", "", "C:\\WINDOWS\\All Users"},
      {OsPreset::Nt4, "nt4", "Windows NT Workstation",
       {4, 0, 1381, kNt, "Service Pack 6"}, "4.0",
       "C:\\WINNT", "C:\\WINNT\\system32", "C:\\TEMP\\", "C:\\WINNT\\Profiles",
       "C:\\WINNT\\Profiles\\All Users"},
      {OsPreset::W2k, "w2k", "Windows 2000 Professional",
       {5, 0, 2195, kNt, "Service Pack 4"}, "5.0",
       "C:\\WINNT", "C:\\WINNT\\system32", "%USERPROFILE%\\Local Settings\\Temp\\",
       "C:\\Documents and Settings", "C:\\Documents and Settings\\All Users"},
  }};
  return presets;
}

}  // namespace

const PresetFacts& presetFacts(OsPreset preset) {
  for (const auto& facts : allPresets())
    if (facts.preset == preset) return facts;
  // A value without a row gets the last one, now Windows 2000, so reordering the table changes
  // this answer and what isNtFamily says.
  return allPresets().back();
}

bool isNtFamily(OsPreset preset) { return presetFacts(preset).version.platformId == kNt; }

}  // namespace machine

std::optional<OsPreset> parseOsPreset(std::string_view name) {
  // A new preset must be added here as well as to the table, or its name will not parse.
  for (OsPreset p : {OsPreset::Win95, OsPreset::Win95Osr2, OsPreset::Win98, OsPreset::Win98Se,
                     OsPreset::Nt4, OsPreset::W2k}) {
    std::string_view known = machine::presetFacts(p).name;
    // Equal lengths keep known[i] in range below; an empty name matches nothing.
    if (known.size() != name.size()) continue;
    bool same = true;
    // Only the given name is lowered, so "WIN98" finds "win98", and the table's names must stay in
    // lower case.
    for (std::size_t i = 0; i < name.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != known[i]) same = false;
    if (same) return p;
  }
  return std::nullopt;
}

std::string_view osPresetName(OsPreset preset) { return machine::presetFacts(preset).name; }

std::string_view osProductName(OsPreset preset) { return machine::presetFacts(preset).productName; }

}  // namespace winsys
