// The machine's personality as machine.ini holds it, and its conversion to
// and from the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/ini_file.h"
#include "winsys/machine.h"

namespace winsys::machine {

struct AccountEntry {
  std::uint32_t linuxUid = 0;
  std::string name;                 // the Windows account name
  std::string sid;
  std::vector<std::string> groups;  // "Administrators", "Users"
};

struct MachineConfig {
  OsPreset preset = OsPreset::W2k;
  OsVersion version;
  std::string computerName;
  std::string registeredOwner;
  std::string registeredOrganization;
  std::uint16_t languageId = 0x0409;
  std::uint32_t codePage = 1252;
  std::string machineSid;            // S-1-5-21-a-b-c
  std::string windowsDir;
  std::string systemDir;
  std::string tempDir;               // may name %USERPROFILE%
  std::string programFilesDir;
  std::uint32_t creatorUid = 0;
  std::string administratorsLinuxGroup;  // members of this Linux group are administrators
  std::vector<AccountEntry> accounts;
  std::vector<Drive> drives;         // host paths relative to the machine directory when inside it
  bool confineScriptsToDrives = false;  // [Scripts] ConfineToDrives
  // Sections other parts of winsys keep in machine.ini (the PCI bus's
  // [PCI]), carried through unchanged when the configuration is rewritten.
  std::vector<IniFile::Section> otherSections;
};

inline constexpr int kMachineFormat = 1;

std::optional<MachineConfig> configFromIni(const IniFile& ini, const std::string& origin,
                                           std::string* error);
IniFile configToIni(const MachineConfig& config);

}  // namespace winsys::machine
