/*
 * Maps CSIDL numbers to folder places for three Windows families and lists the directories a fresh
 * installation needs. folderTable says which ids exist and how they are registered, while
 * folderPlace gives each a template with %NAME% parts. userShellFolderTemplate adapts that
 * template to what the family's registry holds. machineDirectories and profileDirectories expand
 * the same templates through a FolderContext and divide the registered folders between them. The
 * tables are static and constant, so their order also fixes the order of the directory lists.
 */
#include "machine/folder_layout.h"

#include <array>
#include <cctype>

#include "machine/presets.h"

namespace winsys::machine {
namespace {

using S = FolderScope;

// The 30 folders a script can name, in CSIDL order.
const std::vector<SpecialFolder>& folderTable() {
  // Ids 0 and 16 both carry the value name Desktop and share one place; registeredSpecialFolders
  // drops 0 so that the value is listed once. The names are views of string literals, so copies of
  // an entry stay valid.
  static const std::vector<SpecialFolder> table = {
      {0, S::User, "Desktop"},            // the desktop's file-system folder
      {1, S::Virtual, ""},                // the Internet folder: no file-system path
      {2, S::User, "Programs"},
      {3, S::Virtual, ""},                // control panel
      {4, S::Virtual, ""},                // printers
      {5, S::User, "Personal"},
      {6, S::User, "Favorites"},
      {7, S::User, "Startup"},
      {8, S::User, "Recent"},
      {9, S::User, "SendTo"},
      {10, S::Virtual, ""},               // recycle bin
      {11, S::User, "Start Menu"},
      {16, S::User, "Desktop"},
      {17, S::Virtual, ""},               // my computer (drives)
      {18, S::Virtual, ""},               // network neighbourhood
      {19, S::User, "NetHood"},
      {20, S::User, "Fonts"},
      {21, S::User, "Templates"},
      {22, S::Common, "Common Start Menu"},
      {23, S::Common, "Common Programs"},
      {24, S::Common, "Common Startup"},
      {25, S::Common, "Common Desktop"},
      {26, S::User, "AppData"},
      {27, S::User, "PrintHood"},
      {29, S::User, "AltStartup"},
      {30, S::Common, "Common AltStartup"},
      {31, S::Common, "Common Favorites"},
      {32, S::User, "Cache"},
      {33, S::User, "Cookies"},
      {34, S::User, "History"},
  };
  return table;
}

enum class Family { Win9x, Nt4, W2k };

// A preset that is neither Nt4 nor W2k counts as the 95 family, so a new NT-type preset needs its
// own case here.
Family familyOf(OsPreset preset) {
  if (preset == OsPreset::Nt4) return Family::Nt4;
  if (preset == OsPreset::W2k) return Family::W2k;
  return Family::Win9x;
}

// The folder's place, with %USERPROFILE% for the account's profile root
// (C:\WINDOWS on the 95 family, which keeps no profiles), %ALLUSERSPROFILE%
// for All Users and %SystemRoot% for the Windows directory.
std::string folderPlace(Family family, int csidl) {
  const bool nt = family != Family::Win9x;
  const std::string startup = nt ? "Startup" : "StartUp";
  switch (csidl) {
    case 0:
    case 16: return "%USERPROFILE%\\Desktop";
    case 2: return "%USERPROFILE%\\Start Menu\\Programs";
    case 5:
      return family == Family::Win9x ? "%SystemDrive%\\My Documents"
             : family == Family::Nt4 ? "%USERPROFILE%\\Personal"
                                     : "%USERPROFILE%\\My Documents";
    case 6: return "%USERPROFILE%\\Favorites";
    // The AltStartup ids share the directory of the ordinary Startup ids, here 7 with 29 and below
    // 24 with 30. The directory lists therefore name these paths twice, and whoever creates them
    // must accept one that already exists.
    case 7:
    case 29: return "%USERPROFILE%\\Start Menu\\Programs\\" + startup;
    case 8: return "%USERPROFILE%\\Recent";
    case 9: return "%USERPROFILE%\\SendTo";
    case 11: return "%USERPROFILE%\\Start Menu";
    case 19: return "%USERPROFILE%\\NetHood";
    case 20: return family == Family::Win9x ? "%SystemRoot%\\FONTS" : "%SystemRoot%\\Fonts";
    // Only Windows 2000 has this folder in the profile. Elsewhere it lies below the Windows
    // directory, which moves it from profileDirectories to machineDirectories although its scope
    // is User.
    case 21: return family == Family::W2k ? "%USERPROFILE%\\Templates" : "%SystemRoot%\\ShellNew";
    case 22: return "%ALLUSERSPROFILE%\\Start Menu";
    case 23: return "%ALLUSERSPROFILE%\\Start Menu\\Programs";
    case 24:
    case 30: return "%ALLUSERSPROFILE%\\Start Menu\\Programs\\" + startup;
    case 25: return "%ALLUSERSPROFILE%\\Desktop";
    case 26: return "%USERPROFILE%\\Application Data";
    case 27: return "%USERPROFILE%\\PrintHood";
    case 31: return "%ALLUSERSPROFILE%\\Favorites";
    case 32:
      return family == Family::W2k ? "%USERPROFILE%\\Local Settings\\Temporary Internet Files"
                                   : "%USERPROFILE%\\Temporary Internet Files";
    case 33: return "%USERPROFILE%\\Cookies";
    case 34:
      return family == Family::W2k ? "%USERPROFILE%\\Local Settings\\History"
                                   : "%USERPROFILE%\\History";
    // Virtual folders and unknown ids both end here, with an empty place.
    default: return "";
  }
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

std::optional<SpecialFolder> specialFolderInfo(int csidl) {
  for (const auto& folder : folderTable())
    if (folder.csidl == csidl) return folder;
  return std::nullopt;
}

// Built on the first call and shared afterwards; virtual folders are left out because they have no
// value name.
const std::vector<SpecialFolder>& registeredSpecialFolders() {
  static const std::vector<SpecialFolder> registered = [] {
    std::vector<SpecialFolder> out;
    for (const auto& folder : folderTable())
      if (folder.scope != S::Virtual && folder.csidl != 0) out.push_back(folder);
    return out;
  }();
  return registered;
}

FolderContext folderContext(OsPreset preset, std::string_view userName) {
  const PresetFacts& facts = presetFacts(preset);
  FolderContext context;
  context.systemRoot = std::string(facts.windowsDir);
  context.systemDrive = "C:";
  // Without a profiles directory the Windows directory serves as the profile and userName is
  // ignored. With one, an empty userName leaves a path ending in a backslash, so callers passing
  // "" must not use userProfile as it stands.
  context.userProfile = facts.profilesDir.empty()
                            ? std::string(facts.windowsDir)
                            : std::string(facts.profilesDir) + "\\" + std::string(userName);
  context.allUsers = std::string(facts.allUsersDir);
  return context;
}

// One pass from left to right: an inserted value is not scanned again, so a % inside it stays
// literal. "%SystemDrive%\\My Documents" becomes "C:\\My Documents".
std::string expandFolderTemplate(std::string_view text, const FolderContext& context) {
  const std::array<std::pair<std::string_view, const std::string*>, 5> names = {{
      {"%USERPROFILE%", &context.userProfile},
      {"%ALLUSERSPROFILE%", &context.allUsers},
      {"%SystemRoot%", &context.systemRoot},
      {"%windir%", &context.systemRoot},
      {"%SystemDrive%", &context.systemDrive},
  }};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '%') {
      for (const auto& [name, value] : names) {
        if (startsWithNoCase(text.substr(i), name)) {
          out += *value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    // For an unknown name only the % is copied here; the following characters then pass through
    // one by one, which leaves the whole text unchanged.
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string userShellFolderTemplate(OsPreset preset, const SpecialFolder& folder) {
  const Family family = familyOf(preset);
  std::string place = folderPlace(family, folder.csidl);
  // Windows 2000 knows all the variables used in the places, so the template is returned
  // unexpanded.
  if (family == Family::W2k) return place;
  FolderContext context = folderContext(preset, "");
  if (family == Family::Nt4) {
    // NT 4 has no %ALLUSERSPROFILE%: its common folders are written out
    // below %SystemRoot%.
    const std::string allUsers = "%ALLUSERSPROFILE%";
    // rfind with position 0 matches only at the start. "%ALLUSERSPROFILE%\\Desktop" becomes
    // "%SystemRoot%\\Profiles\\All Users\\Desktop", while places below %USERPROFILE% pass
    // unchanged.
    if (place.rfind(allUsers, 0) == 0) place = "%SystemRoot%\\Profiles\\All Users" + place.substr(allUsers.size());
    return place;
  }
  // The 95 family keeps plain paths; its "profile" is the Windows directory.
  context.userProfile = context.systemRoot;
  return expandFolderTemplate(place, context);
}

std::vector<std::string> machineDirectories(OsPreset preset) {
  const PresetFacts& facts = presetFacts(preset);
  const std::string win(facts.windowsDir);
  std::vector<std::string> dirs = {
      win,
      std::string(facts.systemDir),
      win + "\\INF",
      win + "\\Help",
      "C:\\Program Files",
      "C:\\Program Files\\Common Files",
  };
  if (isNtFamily(preset)) {
    dirs.push_back(win + "\\system");
    dirs.push_back(std::string(facts.systemDir) + "\\drivers");
    dirs.push_back(win + "\\Temp");
    if (preset == OsPreset::Nt4) dirs.push_back("C:\\TEMP");
    dirs.push_back(std::string(facts.profilesDir));
  } else {
    dirs.push_back(win + "\\TEMP");
    dirs.push_back(win + "\\COMMAND");
  }
  // The empty user name does no harm, because places that mention the profile are skipped below.
  FolderContext context = folderContext(preset, "");
  if (!isNtFamily(preset)) context.userProfile = context.systemRoot;
  for (const auto& folder : registeredSpecialFolders()) {
    std::string place = folderPlace(familyOf(preset), folder.csidl);
    // The template, not the folder's scope, decides the list: profileDirectories makes the
    // opposite test, so each registered folder lands in exactly one of the two. On the 95 family,
    // for instance, My Documents lies at %SystemDrive% and counts as machine-wide.
    if (place.find("%USERPROFILE%") != std::string::npos) continue;
    dirs.push_back(expandFolderTemplate(place, context));
  }
  return dirs;
}

std::vector<std::string> profileDirectories(OsPreset preset, std::string_view userName) {
  const FolderContext context = folderContext(preset, userName);
  std::vector<std::string> dirs;
  // On the 95 family the profile root is the Windows directory, which machineDirectories already
  // lists.
  if (isNtFamily(preset)) dirs.push_back(context.userProfile);
  for (const auto& folder : registeredSpecialFolders()) {
    std::string place = folderPlace(familyOf(preset), folder.csidl);
    if (place.find("%USERPROFILE%") == std::string::npos) continue;
    // Table order does not put parents first: Start Menu\\Programs (id 2) comes before Start Menu
    // (id 11), and Local Settings has no entry of its own. Creating these directories must
    // therefore include missing parents.
    dirs.push_back(expandFolderTemplate(place, context));
  }
  // These two have no id in folderTable, so the loop above cannot supply them.
  if (preset == OsPreset::W2k) {
    dirs.push_back(context.userProfile + "\\Local Settings\\Temp");
    dirs.push_back(context.userProfile + "\\Local Settings\\Application Data");
  }
  return dirs;
}

}  // namespace winsys::machine
