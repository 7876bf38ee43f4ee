// The shell's "open" of a file: a program is started with the parameters;
// a document is opened by the application its extension is registered to
// (HKEY_CLASSES_ROOT\.ext names a ProgID whose shell\open\command holds the
// command line, "%1" standing for the document). The started process
// belongs to the session (processes.h) and is not waited for.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace winsys {

class Machine;

// ShellExecute's result codes: above 32 is success.
inline constexpr int kShellOk = 42;
inline constexpr int kShellFileNotFound = 2;      // SE_ERR_FNF
inline constexpr int kShellPathNotFound = 3;      // SE_ERR_PNF
inline constexpr int kShellAccessDenied = 5;      // SE_ERR_ACCESSDENIED
inline constexpr int kShellOutOfMemory = 8;       // SE_ERR_OOM
inline constexpr int kShellBadFormat = 11;        // ERROR_BAD_FORMAT
inline constexpr int kShellNoAssociation = 31;    // SE_ERR_NOASSOC

struct ShellOpenResult {
  int code = kShellFileNotFound;
  pid_t pid = 0;  // the started process, when code is above 32
};

// Opens `file` (a Windows or host path, or a program name searched as
// Windows searches it) with `parameters` (for programs; a command-line
// text) in `directory` (empty: the current directory). Texts are in the
// machine's code page and passed whole, whatever their length.
ShellOpenResult shellOpen(Machine& machine, std::string_view file, std::string_view parameters,
                          std::string_view directory);

}  // namespace winsys
