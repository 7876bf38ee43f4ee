/*
 * Converts between the generic sections of an IniFile and the typed MachineConfig. Reading checks
 * values as it goes, stops at the first bad one and returns a message that begins with the origin;
 * writing does no checking of its own. Both directions share the section-name constants and the
 * drive type table, so a setting added to one side has to be added to the other or it is lost on
 * the next rewrite. Sections the reader does not recognise travel in otherSections and are put
 * back after the known ones.
 */
#include "machine/machine_config.h"

#include "machine/presets.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace winsys::machine {
namespace {

constexpr std::string_view kMachine = "Machine";
constexpr std::string_view kVersion = "Version";
constexpr std::string_view kDirectories = "Directories";
constexpr std::string_view kAccounts = "Accounts";
constexpr std::string_view kDrives = "Drives";
// The trailing blank belongs to the prefix: it tells "Account 1000" from "Accounts", and what
// follows it is read as the uid.
constexpr std::string_view kAccountPrefix = "Account ";
constexpr std::string_view kScripts = "Scripts";
constexpr std::string_view kConfineToDrives = "ConfineToDrives";

struct DriveTypeName {
  DriveType type;
  std::string_view name;
};
// One table serves both parseDriveType and driveTypeName, so a word written to the file is also
// the word read back. A drive type without a row here cannot be named in machine.ini.
constexpr DriveTypeName kDriveTypes[] = {
    {DriveType::Removable, "removable"}, {DriveType::Fixed, "fixed"},
    {DriveType::Remote, "remote"},       {DriveType::CdRom, "cdrom"},
    {DriveType::RamDisk, "ramdisk"},
};

// The whole text has to be a number in the given base. std::from_chars skips no blanks and takes
// no plus sign, a value beyond 32 bits comes back as an error, and the check of the end pointer
// refuses trailing text such as "12a".
std::optional<std::uint32_t> parseNumber(std::string_view text, int base) {
  // std::from_chars does not understand a 0x prefix, so "0x0409" is cut to "0409" first. A bare
  // "0x" is left alone; parsing then stops at the x and the text is refused.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Splits at commas, trims blanks around each piece and drops empty pieces: " Users,
// ,Administrators" gives "Users" and "Administrators", and an empty text gives an empty list.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item(text.substr(pos, comma - pos));
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    // After the last piece, comma equals text.size(), so this puts pos one past the end and the
    // loop stops.
    pos = comma + 1;
  }
  return out;
}

// Nothing is quoted or escaped, so an item must not hold a comma if splitList is to return the
// same list.
std::string joinList(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The empty text counts as no, which lets a caller pass "" for an absent key and get "off". Any
// other word, "on" for example, gives no value, so the caller can report it instead of guessing.
std::optional<bool> parseYesNo(std::string_view text) {
  for (std::string_view yes : {"yes", "true", "1"})
    if (iequals(text, yes)) return true;
  for (std::string_view no : {"no", "false", "0", ""})
    if (iequals(text, no)) return false;
  return std::nullopt;
}

// A 16-bit value needs at most four digits and the terminator, which fit the buffer. 0x0409
// becomes "0409", the form configFromIni reads back in base 16.
std::string hex4(std::uint16_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", value);
  return buffer;
}

}  // namespace

// `error` may be null; the message is then dropped and only the empty result tells of the failure.
// No partly filled configuration is ever returned.
std::optional<MachineConfig> configFromIni(const IniFile& ini, const std::string& origin,
                                           std::string* error) {
  auto fail = [&](const std::string& what) -> std::optional<MachineConfig> {
    if (error) *error = origin + ": " + what;
    return std::nullopt;
  };
  auto required = [&](std::string_view section, std::string_view key) -> std::optional<std::string> {
    return ini.get(section, key);
  };
  // A missing key and a malformed number give the same false, so each caller words one message for
  // both. `*out` is written only on success.
  auto number = [&](std::string_view section, std::string_view key, int base,
                    std::uint32_t* out) -> bool {
    auto text = required(section, key);
    if (!text) return false;
    auto value = parseNumber(*text, base);
    if (!value) return false;
    *out = *value;
    return true;
  };

  MachineConfig config;
  auto presetName = required(kMachine, "Preset");
  if (!presetName) return fail("[Machine] Preset is missing");
  auto preset = parseOsPreset(*presetName);
  if (!preset) return fail("[Machine] Preset '" + *presetName + "' is not a known preset");
  config.preset = *preset;
  config.computerName = ini.getOr(kMachine, "ComputerName", "");
  config.registeredOwner = ini.getOr(kMachine, "RegisteredOwner", "");
  config.registeredOrganization = ini.getOr(kMachine, "RegisteredOrganization", "");
  config.machineSid = ini.getOr(kMachine, "MachineSid", "");
  std::uint32_t language = 0;
  // The range is checked on the 32-bit value before the cast below narrows it: hexadecimal 10409
  // is refused here, where the cast alone would turn it into 0409.
  if (!number(kMachine, "LanguageId", 16, &language) || language == 0 || language > 0xFFFF)
    return fail("[Machine] LanguageId must be a hexadecimal language id such as 0409");
  config.languageId = static_cast<std::uint16_t>(language);
  if (!number(kMachine, "CodePage", 10, &config.codePage))
    return fail("[Machine] CodePage must be a decimal code page such as 1252");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // numbers after the prefix are not examined here.
  if (config.machineSid.rfind("S-1-5-21-", 0) != 0)
    return fail("[Machine] MachineSid must be a SID beginning with S-1-5-21-");

  if (!number(kVersion, "Major", 10, &config.version.major) ||
      !number(kVersion, "Minor", 10, &config.version.minor) ||
      !number(kVersion, "Build", 10, &config.version.buildNumber) ||
      !number(kVersion, "PlatformId", 10, &config.version.platformId) ||
      config.version.buildNumber > 0xFFFF)
    return fail("[Version] needs decimal Major, Minor, Build (at most 65535) and PlatformId");
  // This has to come after the 65535 check, which applies to the bare build as the file holds it.
  // The value stored from here on may carry a high word as well, and configToIni masks that off
  // again when writing.
  config.version.buildNumber = versionBuildField(config.version.major, config.version.minor,
                                                 config.version.buildNumber, config.version.platformId);
  config.version.csdVersion = ini.getOr(kVersion, "CSDVersion", "");

  config.windowsDir = ini.getOr(kDirectories, "Windows", "");
  config.systemDir = ini.getOr(kDirectories, "System", "");
  config.tempDir = ini.getOr(kDirectories, "Temp", "");
  config.programFilesDir = ini.getOr(kDirectories, "ProgramFiles", "C:\\Program Files");
  if (config.windowsDir.empty() || config.systemDir.empty() || config.tempDir.empty())
    return fail("[Directories] needs Windows, System and Temp");

  if (!number(kAccounts, "CreatorUid", 10, &config.creatorUid))
    return fail("[Accounts] CreatorUid must be the Linux uid of the account that created the machine");
  config.administratorsLinuxGroup = ini.getOr(kAccounts, "AdministratorsLinuxGroup", "");
  // There is one section for each account: [Account 1000] describes uid 1000. The length test also
  // skips [Accounts], which is exactly as long as the prefix and so has nothing left for a uid.
  for (const auto& section : ini.sections()) {
    if (section.name.size() <= kAccountPrefix.size() ||
        !iequals(std::string_view(section.name).substr(0, kAccountPrefix.size()), kAccountPrefix))
      continue;
    AccountEntry account;
    auto uid = parseNumber(std::string_view(section.name).substr(kAccountPrefix.size()), 10);
    if (!uid) return fail("[" + section.name + "] must be named after a Linux uid");
    account.linuxUid = *uid;
    account.name = ini.getOr(section.name, "Name", "");
    account.sid = ini.getOr(section.name, "Sid", "");
    account.groups = splitList(ini.getOr(section.name, "Groups", ""));
    if (account.name.empty() || account.sid.empty())
      return fail("[" + section.name + "] needs Name and Sid");
    config.accounts.push_back(std::move(account));
  }

  // An absent section or key reads as "", which parseYesNo takes as no, so files that never
  // mention the setting load with it off.
  const auto confine = parseYesNo(ini.getOr(kScripts, kConfineToDrives, ""));
  if (!confine) return fail("[Scripts] ConfineToDrives must be yes or no");
  config.confineScriptsToDrives = *confine;

  for (const auto& section : ini.sections()) {
    // This test must agree with the one in the account loop above. If they differed, an account
    // section could be kept twice, as an account and as a foreign section, or be dropped on
    // rewriting.
    bool known = section.name.size() > kAccountPrefix.size() &&
                 iequals(std::string_view(section.name).substr(0, kAccountPrefix.size()), kAccountPrefix);
    for (std::string_view name : {kMachine, kVersion, kDirectories, kAccounts, kDrives, kScripts})
      known = known || iequals(section.name, name);
    if (!known) config.otherSections.push_back(section);
  }

  if (const auto* drives = ini.section(kDrives)) {
    // An entry is a letter, a type and an optional place: "C" with "fixed,drives/C" gives a fixed
    // drive whose hostPath is drives/C, while "cdrom" alone leaves both paths empty.
    for (const auto& [letterText, value] : drives->entries) {
      if (letterText.size() != 1 || !std::isalpha(static_cast<unsigned char>(letterText[0])))
        return fail("[Drives] '" + letterText + "' is not a drive letter");
      // Only the first comma separates, so a folder name may itself hold commas. Without a comma,
      // find returns npos and the substr below takes the whole value as the type.
      std::size_t comma = value.find(',');
      std::string typeName = value.substr(0, comma);
      auto type = parseDriveType(typeName);
      if (!type)
        return fail("[Drives] " + letterText + ": '" + typeName +
                    "' is not a drive type (fixed, cdrom, removable, remote, ramdisk)");
      Drive drive;
      drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letterText[0])));
      drive.type = *type;
      if (comma != std::string::npos) {
        // A network drive connected to a share names it (\\server\share);
        // one that stands for a host folder names the folder.
        const std::string where = value.substr(comma + 1);
        if (drive.type == DriveType::Remote && where.starts_with("\\\\"))
          drive.remotePath = where;
        else
          drive.hostPath = where;
      }
      config.drives.push_back(std::move(drive));
    }
  }
  return config;
}

// IniFile keeps the order of writing, so the order of these calls is the order of sections and
// keys in a new machine.ini.
IniFile configToIni(const MachineConfig& config) {
  IniFile ini;
  ini.set(kMachine, "Format", std::to_string(kMachineFormat));
  ini.set(kMachine, "Preset", osPresetName(config.preset));
  ini.set(kMachine, "ComputerName", config.computerName);
  ini.set(kMachine, "RegisteredOwner", config.registeredOwner);
  ini.set(kMachine, "RegisteredOrganization", config.registeredOrganization);
  ini.set(kMachine, "LanguageId", hex4(config.languageId));
  ini.set(kMachine, "CodePage", std::to_string(config.codePage));
  ini.set(kMachine, "MachineSid", config.machineSid);

  ini.set(kVersion, "Major", std::to_string(config.version.major));
  ini.set(kVersion, "Minor", std::to_string(config.version.minor));
  // The build alone; the 95 family's high word is derived from Major and Minor.
  ini.set(kVersion, "Build", std::to_string(config.version.buildNumber & 0xFFFF));
  ini.set(kVersion, "PlatformId", std::to_string(config.version.platformId));
  ini.set(kVersion, "CSDVersion", config.version.csdVersion);

  ini.set(kDirectories, "Windows", config.windowsDir);
  ini.set(kDirectories, "System", config.systemDir);
  ini.set(kDirectories, "Temp", config.tempDir);
  ini.set(kDirectories, "ProgramFiles", config.programFilesDir);

  ini.set(kAccounts, "CreatorUid", std::to_string(config.creatorUid));
  ini.set(kAccounts, "AdministratorsLinuxGroup", config.administratorsLinuxGroup);
  // The uid names the section, so the configuration must hold at most one entry for each uid; two
  // would share a section.
  for (const auto& account : config.accounts) {
    std::string section = std::string(kAccountPrefix) + std::to_string(account.linuxUid);
    ini.set(section, "Name", account.name);
    ini.set(section, "Sid", account.sid);
    ini.set(section, "Groups", joinList(account.groups));
  }

  // Written only when on, so that the files of machines that never used it
  // stay as they were.
  if (config.confineScriptsToDrives) ini.set(kScripts, kConfineToDrives, "yes");

  // The comma is written even when there is no place: a CD-ROM drive without a folder becomes
  // "cdrom,", which reads back as an empty hostPath. If both paths were filled, the share would
  // win.
  for (const auto& drive : config.drives)
    ini.set(kDrives, std::string(1, drive.letter),
            std::string(driveTypeName(drive.type)) + "," +
                (drive.remotePath.empty() ? drive.hostPath.string() : drive.remotePath));
  for (const auto& section : config.otherSections)
    for (const auto& [key, value] : section.entries) ini.set(section.name, key, value);
  return ini;
}

}  // namespace winsys::machine

namespace winsys {

std::optional<DriveType> parseDriveType(std::string_view name) {
  for (const auto& entry : machine::kDriveTypes)
    if (machine::iequals(entry.name, name)) return entry.type;
  return std::nullopt;
}

std::string_view driveTypeName(DriveType type) {
  for (const auto& entry : machine::kDriveTypes)
    if (entry.type == type) return entry.name;
  // Reached for a type without a row in the table. parseDriveType does not accept this word, so it
  // suits messages but not a stored drive.
  return "unknown";
}

}  // namespace winsys
