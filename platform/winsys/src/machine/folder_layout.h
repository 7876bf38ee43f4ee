// The special folders of each Windows version: which CSIDL is which folder,
// under which "Shell Folders" value the shell registers it, and the
// directories a fresh installation has.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/machine.h"

namespace winsys::machine {

enum class FolderScope { Virtual, User, Common };

struct SpecialFolder {
  int csidl;
  FolderScope scope;
  std::string_view valueName;  // under ...\Explorer\Shell Folders (HKCU or HKLM)
};

// The shell's table of the CSIDL values this machine knows. Nothing for an
// unknown id. CSIDL_DESKTOP (0) is the desktop directory's registration.
std::optional<SpecialFolder> specialFolderInfo(int csidl);
const std::vector<SpecialFolder>& registeredSpecialFolders();  // with a value name

// Where the folder is, as the "User Shell Folders" value holds it: on the NT
// family with %USERPROFILE%, %ALLUSERSPROFILE% or %SystemRoot% left
// unexpanded; on the 95 family a plain path.
std::string userShellFolderTemplate(OsPreset preset, const SpecialFolder& folder);

// The facts that turn a template into a path for one account.
struct FolderContext {
  std::string systemRoot;   // C:\WINNT
  std::string userProfile;  // C:\Documents and Settings\alice
  std::string allUsers;     // C:\Documents and Settings\All Users
  std::string systemDrive;  // C:
};
FolderContext folderContext(OsPreset preset, std::string_view userName);
// Expands %USERPROFILE%, %ALLUSERSPROFILE%, %SystemRoot%, %windir% and
// %SystemDrive% (any case); other %NAME% texts stay as they are.
std::string expandFolderTemplate(std::string_view text, const FolderContext& context);

// Every directory of a fresh installation for the given account, as Windows
// paths: the machine-wide ones and that account's profile folders.
std::vector<std::string> machineDirectories(OsPreset preset);
std::vector<std::string> profileDirectories(OsPreset preset, std::string_view userName);

}  // namespace winsys::machine
