/*
 * Fills a new machine's registry with its starting values, machine-wide ones in seedMachineHive
 * and per-account ones in seedUserHive. Both take their data from SeedFacts and its MachineConfig,
 * and let the Windows family decide which keys, value types and text formats are used. Each queues
 * its writes on its own Writer, which passes them to ensureKey, writeString or writeDword until
 * one fails and skips the rest. The first error is returned at the end, and values written before
 * it stay in the registry. The four small helpers open and release a key on each call, so no
 * handle is kept between writes.
 */
#include "machine/registry_seed.h"

#include <cstdio>

#include "machine/presets.h"

namespace winsys::machine {

// Creates the key without putting a value in it. The seeding code names the same paths repeatedly,
// so it relies on createKey also succeeding for a key that exists.
Win32Error ensureKey(Registry& registry, HKEY root, std::string_view path) {
  HKEY key = 0;
  Win32Error rc = registry.createKey(root, path, REG_OPTION_NON_VOLATILE, KEY_WRITE, &key);
  if (rc == ERROR_SUCCESS) registry.closeKey(key);
  return rc;
}

Win32Error writeString(Registry& registry, HKEY root, std::string_view path, std::string_view name,
                       std::string_view value, std::uint32_t type) {
  HKEY raw = 0;
  Win32Error rc = registry.createKey(root, path, REG_OPTION_NON_VOLATILE, KEY_WRITE, &raw);
  if (rc != ERROR_SUCCESS) return rc;
  // Wrapped only after createKey succeeded, so RegKey is never given the zero handle; it then
  // holds the handle through setValue and the return.
  RegKey key(registry, raw);
  return registry.setValue(key.get(), name, type, regString(value));
}

Win32Error writeDword(Registry& registry, HKEY root, std::string_view path, std::string_view name,
                      std::uint32_t value) {
  HKEY raw = 0;
  Win32Error rc = registry.createKey(root, path, REG_OPTION_NON_VOLATILE, KEY_WRITE, &raw);
  if (rc != ERROR_SUCCESS) return rc;
  RegKey key(registry, raw);
  return registry.setValue(key.get(), name, REG_DWORD, regDword(value));
}

// A missing key, a missing value and a value that is not text all give nullopt, so a caller cannot
// tell them apart. `type` is written only on success and keeps its old content otherwise.
std::optional<std::string> readString(Registry& registry, HKEY root, std::string_view path,
                                      std::string_view name, std::uint32_t* type) {
  HKEY raw = 0;
  if (registry.openKey(root, path, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return std::nullopt;
  RegKey key(registry, raw);
  RegValue value;
  if (registry.queryValue(key.get(), name, &value) != ERROR_SUCCESS) return std::nullopt;
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return std::nullopt;
  // Lets a caller that passes `type` distinguish REG_EXPAND_SZ text, which may contain
  // %variables%, from plain REG_SZ.
  if (type) *type = value.type;
  return regValueAsString(value);
}

namespace {

// Runs the writes in order and keeps the first failure.
class Writer {
 public:
  explicit Writer(Registry& registry) : registry_(registry) {}
  // Returns the writer even after a failure, so a chain runs on to its end as calls that do
  // nothing. Their arguments are still evaluated.
  Writer& str(HKEY root, std::string_view path, std::string_view name, std::string_view value,
              std::uint32_t type = REG_SZ) {
    if (status_ == ERROR_SUCCESS) status_ = writeString(registry_, root, path, name, value, type);
    return *this;
  }
  Writer& dword(HKEY root, std::string_view path, std::string_view name, std::uint32_t value) {
    if (status_ == ERROR_SUCCESS) status_ = writeDword(registry_, root, path, name, value);
    return *this;
  }
  Writer& key(HKEY root, std::string_view path) {
    if (status_ == ERROR_SUCCESS) status_ = ensureKey(registry_, root, path);
    return *this;
  }
  Win32Error status() const { return status_; }

 private:
  Registry& registry_;
  // Once this holds an error no method changes it, because each one tests it before writing.
  Win32Error status_ = ERROR_SUCCESS;
};

std::string join(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }

// The keys are created empty. A restart later looks for entries in RunOnce and, outside the NT
// family, in the machine's RunServicesOnce.
void runKeys(Writer& w, HKEY root) {
  for (std::string_view name : {"Run", "RunOnce", "RunServices", "RunServicesOnce"})
    w.key(root, join(kCurrentVersionKey, name));
}

// Writes each folder of the given scope twice under the same value name: the template to User
// Shell Folders and its expansion through `folders` to Shell Folders. A template such as
// %USERPROFILE%\Desktop would keep its variable in the first and become a full path in the second.
void shellFolders(Writer& w, HKEY root, const MachineConfig& config, FolderScope scope,
                  const FolderContext& folders) {
  const bool nt = isNtFamily(config.preset);
  for (const auto& folder : registeredSpecialFolders()) {
    if (folder.scope != scope) continue;
    std::string place = userShellFolderTemplate(config.preset, folder);
    // Only the NT family marks the template as expandable; on the others it is stored as REG_SZ.
    w.str(root, kUserShellFoldersKey, folder.valueName, place, nt ? REG_EXPAND_SZ : REG_SZ);
    w.str(root, kShellFoldersKey, folder.valueName, expandFolderTemplate(place, folders));
  }
}

// The user's colours as a fresh installation has them (Control Panel\Colors,
// "R G B" texts): the standard scheme of the family's release, grey buttons
// on the older systems, a warmer grey and a blue-black title bar on the NT 5
// family.
struct SchemeColour {
  std::string_view name;
  std::string_view classic;
  std::string_view nt5;
};
constexpr SchemeColour kSchemeColours[] = {
    {"Scrollbar", "192 192 192", "212 208 200"},     {"Background", "0 128 128", "58 110 165"},
    {"ActiveTitle", "0 0 128", "10 36 106"},         {"InactiveTitle", "128 128 128", "128 128 128"},
    {"Menu", "192 192 192", "212 208 200"},          {"Window", "255 255 255", "255 255 255"},
    {"WindowFrame", "0 0 0", "0 0 0"},               {"MenuText", "0 0 0", "0 0 0"},
    {"WindowText", "0 0 0", "0 0 0"},                {"TitleText", "255 255 255", "255 255 255"},
    {"ActiveBorder", "192 192 192", "212 208 200"},  {"InactiveBorder", "192 192 192", "212 208 200"},
    {"AppWorkspace", "128 128 128", "128 128 128"},  {"Hilight", "0 0 128", "10 36 106"},
    {"HilightText", "255 255 255", "255 255 255"},   {"ButtonFace", "192 192 192", "212 208 200"},
    {"ButtonShadow", "128 128 128", "128 128 128"},  {"GrayText", "128 128 128", "128 128 128"},
    {"ButtonText", "0 0 0", "0 0 0"},                {"InactiveTitleText", "192 192 192", "212 208 200"},
    {"ButtonHilight", "255 255 255", "255 255 255"}, {"ButtonDkShadow", "0 0 0", "64 64 64"},
    {"ButtonLight", "192 192 192", "212 208 200"},   {"InfoText", "0 0 0", "0 0 0"},
    {"InfoWindow", "255 255 225", "255 255 225"},
};

// Only the W2k preset takes the nt5 column, so ButtonFace is "212 208 200" there and "192 192 192"
// for every other preset.
void userColours(Writer& w, HKEY root, OsPreset preset) {
  const bool nt5 = preset == OsPreset::W2k;
  for (const SchemeColour& colour : kSchemeColours)
    w.str(root, "Control Panel\\Colors", colour.name, nt5 ? colour.nt5 : colour.classic);
}

}  // namespace

// `facts.config` is dereferenced unchecked and defaults to null in SeedFacts, so the caller must
// set it first.
Win32Error seedMachineHive(Registry& registry, const SeedFacts& facts) {
  const MachineConfig& config = *facts.config;
  const PresetFacts& preset = presetFacts(config.preset);
  const bool nt = isNtFamily(config.preset);
  const HKEY hklm = HKEY_LOCAL_MACHINE;
  Writer w(registry);
  // Keeps the low 16 bits, since the 95 family reports its major and minor version in the high
  // word: 0x040A07CE gives 0x07CE, which is "1998".
  const std::string build = std::to_string(config.version.buildNumber & 0xFFFF);

  w.str(hklm, kCurrentVersionKey, "ProgramFilesDir", config.programFilesDir)
      .str(hklm, kCurrentVersionKey, "CommonFilesDir", config.programFilesDir + "\\Common Files");
  if (nt) {
    // The minor number is not padded here: 5 and 0 give "5.0".
    const std::string version =
        std::to_string(config.version.major) + "." + std::to_string(config.version.minor);
    w.str(hklm, kNtCurrentVersionKey, "CurrentVersion", version)
        .str(hklm, kNtCurrentVersionKey, "CurrentBuildNumber", build)
        .str(hklm, kNtCurrentVersionKey, "CSDVersion", config.version.csdVersion)
        .str(hklm, kNtCurrentVersionKey, "ProductName", preset.productName)
        .str(hklm, kNtCurrentVersionKey, "CurrentType", "Uniprocessor Free")
        .str(hklm, kNtCurrentVersionKey, "SystemRoot", config.windowsDir)
        .str(hklm, kNtCurrentVersionKey, "RegisteredOwner", facts.registeredOwner)
        .str(hklm, kNtCurrentVersionKey, "RegisteredOrganization", facts.registeredOrganization)
        .str(hklm, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
             facts.computerName)
        .str(hklm, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName",
             "ComputerName", facts.computerName)
        .str(hklm, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP",
             std::to_string(config.codePage));
    // The management service: its program is our winsys-winmgmt, which the
    // system directory stands in for; it starts on first use (a connection
    // to the repository starts it), not with the machine.
    const std::string winMgmt = "SYSTEM\\CurrentControlSet\\Services\\WinMgmt";
    // Start 3 is a demand start, matching the note above. ImagePath needs REG_EXPAND_SZ because it
    // contains %SystemRoot%.
    w.dword(hklm, winMgmt, "Type", 0x10)
        .dword(hklm, winMgmt, "Start", 3)
        .dword(hklm, winMgmt, "ErrorControl", 1)
        .str(hklm, winMgmt, "ImagePath", "%SystemRoot%\\System32\\winsys-winmgmt.exe", REG_EXPAND_SZ)
        .str(hklm, winMgmt, "DisplayName", "Windows Management Instrumentation")
        .str(hklm, winMgmt, "ObjectName", "LocalSystem");
  } else {
    // The minor number is padded to two digits: 4, 0 and build 950 give "4.00.950", while 4, 10
    // and 1998 give "4.10.1998".
    const std::string versionNumber =
        std::to_string(config.version.major) + "." + (config.version.minor < 10 ? "0" : "") +
        std::to_string(config.version.minor) + "." + build;
    w.str(hklm, kCurrentVersionKey, "Version", preset.productName)
        .str(hklm, kCurrentVersionKey, "VersionNumber", versionNumber)
        .str(hklm, kCurrentVersionKey, "SubVersionNumber", config.version.csdVersion)
        .str(hklm, kCurrentVersionKey, "ProductName", preset.productName)
        .str(hklm, kCurrentVersionKey, "SystemRoot", config.windowsDir)
        .str(hklm, kCurrentVersionKey, "RegisteredOwner", facts.registeredOwner)
        .str(hklm, kCurrentVersionKey, "RegisteredOrganization", facts.registeredOrganization)
        .str(hklm, "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
             facts.computerName)
        .str(hklm, "System\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP",
             std::to_string(config.codePage))
        .key(hklm, "Enum\\PCI");
  }
  runKeys(w, hklm);
  w.str(hklm, kUserInfoKey, "DefName", facts.registeredOwner)
      .str(hklm, kUserInfoKey, "DefCompany", facts.registeredOrganization)
      .key(hklm, "SOFTWARE\\Classes");
  // The user name is empty because this hive belongs to no account; only Common folders are
  // expanded with this context.
  FolderContext common = folderContext(config.preset, "");
  shellFolders(w, hklm, config, FolderScope::Common, common);
  return w.status();
}

// Unlike the machine hive, the folder context comes from the caller, as the User folders depend on
// the account. `facts.config` must be set here too.
Win32Error seedUserHive(Registry& registry, const SeedFacts& facts, const FolderContext& folders,
                        const std::string& tempDirectory) {
  const MachineConfig& config = *facts.config;
  const HKEY hkcu = HKEY_CURRENT_USER;
  Writer w(registry);
  char locale[16];
  // Eight upper-case hex digits with leading zeros, so 0x409 becomes "00000409"; with the
  // terminator that takes 9 of the 16 bytes.
  std::snprintf(locale, sizeof locale, "%08X", config.languageId);
  shellFolders(w, hkcu, config, FolderScope::User, folders);
  runKeys(w, hkcu);
  userColours(w, hkcu, config.preset);
  w.str(hkcu, kUserInfoKey, "DefName", facts.registeredOwner)
      .str(hkcu, kUserInfoKey, "DefCompany", facts.registeredOrganization)
      .str(hkcu, "Control Panel\\International", "Locale", locale)
      .key(hkcu, "Software\\Classes");
  if (isNtFamily(config.preset)) {
    std::string temp = tempDirectory;
    // Drops one trailing backslash, so "C:\TEMP\" becomes "C:\TEMP". The length test spares a root
    // such as "C:\", because "C:" alone would mean the current directory of that drive.
    if (temp.size() > 3 && temp.back() == '\\') temp.pop_back();
    w.str(hkcu, "Environment", "TEMP", temp).str(hkcu, "Environment", "TMP", temp);
  }
  return w.status();
}

}  // namespace winsys::machine
