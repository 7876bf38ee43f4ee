// The shell file operation: move, copy, delete and rename of files and
// folders, with the flag words' meanings as the shell gives them.
//
// Paths are Windows paths resolved through the machine's drive table
// (C:\Program Files\Tool\*.dll) or POSIX absolute paths. A source may end in
// a wildcard pattern (* and ?, case-insensitive). Folders are copied and
// moved with their contents. A file is copied to a temporary name beside
// its target and renamed into place, so a failed copy leaves what was there;
// copies keep the source's modification and access times and permissions
// (less set-id bits). The first error stops the operation.
//
// Source length: each source and destination is a text of its own, so the
// fixed 256-byte source buffer of older callers does not apply here; a
// Windows path longer than MAX_PATH - 1 (259) characters is refused with
// DE_FILENAMETOOLONG, as the shell refuses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"
#include "winsys/file_op_ui.h"
#include "winsys/resolved_name.h"

namespace winsys {

class Machine;

// Operations (wFunc).
inline constexpr std::uint32_t FO_MOVE = 1;
inline constexpr std::uint32_t FO_COPY = 2;
inline constexpr std::uint32_t FO_DELETE = 3;
inline constexpr std::uint32_t FO_RENAME = 4;

// Flags (fFlags).
inline constexpr std::uint16_t FOF_MULTIDESTFILES = 0x0001;
inline constexpr std::uint16_t FOF_CONFIRMMOUSE = 0x0002;
inline constexpr std::uint16_t FOF_SILENT = 0x0004;
inline constexpr std::uint16_t FOF_RENAMEONCOLLISION = 0x0008;
inline constexpr std::uint16_t FOF_NOCONFIRMATION = 0x0010;
inline constexpr std::uint16_t FOF_WANTMAPPINGHANDLE = 0x0020;
inline constexpr std::uint16_t FOF_ALLOWUNDO = 0x0040;
inline constexpr std::uint16_t FOF_FILESONLY = 0x0080;
inline constexpr std::uint16_t FOF_SIMPLEPROGRESS = 0x0100;
inline constexpr std::uint16_t FOF_NOCONFIRMMKDIR = 0x0200;
inline constexpr std::uint16_t FOF_NOERRORUI = 0x0400;

// The shell's own result codes, beside the Win32 codes it also returns.
inline constexpr std::uint32_t DE_SAMEFILE = 0x71;        // source and destination are the same file
inline constexpr std::uint32_t DE_MANYSRC1DEST = 0x72;    // several sources, one destination file
inline constexpr std::uint32_t DE_DIFFDIR = 0x73;         // rename into another folder
inline constexpr std::uint32_t DE_ROOTDIR = 0x74;         // a drive root as source
inline constexpr std::uint32_t DE_DESTSUBTREE = 0x76;     // destination inside the source folder
inline constexpr std::uint32_t DE_MANYDEST = 0x7A;        // more destinations than sources
inline constexpr std::uint32_t DE_INVALIDFILES = 0x7C;    // empty or malformed path
inline constexpr std::uint32_t DE_FLDDESTISFILE = 0x7E;   // folder onto a file
inline constexpr std::uint32_t DE_FILEDESTISFLD = 0x80;   // file onto a folder
inline constexpr std::uint32_t DE_FILENAMETOOLONG = 0x81; // longer than MAX_PATH

// Where the operation finds paths and the recycle bin.
struct FileOpEnvironment {
  // A Windows path or POSIX absolute path to a host path; nothing when the
  // drive does not exist.
  std::function<std::optional<std::filesystem::path>(std::string_view)> resolve;
  // The machine's name resolver (Machine::resolveName). When set, each
  // source and destination is first made a full name through it: relative
  // and rooted names work, a host path into a drive's folder is that drive's
  // path (so a drive's root stays a root), and a refused name stops the
  // operation with ERROR_ACCESS_DENIED. Unset, names must be full already.
  std::function<NameResolution(std::string_view)> resolveName;
  // The machine's own files, and folders that hold the machine
  // (Machine::touchesMachineFiles): never deleted, moved, renamed or
  // written over (ERROR_ACCESS_DENIED). Unset: nothing is guarded.
  std::function<bool(const std::filesystem::path&)> touchesMachineFiles;
  // Whether an entry the operation found rather than was given (a
  // wildcard's match, a link met inside a folder being copied) is refused
  // where the same name given by itself would be (Machine::entryRefusal):
  // it is, or leads to, one of the machine's own files, or it leads off the
  // drives of a confined run. A refused match stops the operation before
  // anything is done (ERROR_ACCESS_DENIED, naming it); a refused link inside
  // a folder stops a copy before the link is read. Unset: nothing refused.
  std::function<bool(const std::filesystem::path&)> entryRefused;
  // Whether the machine has network drives: only then are names looked at
  // for one (their files are reached through the share, not the host).
  bool networkDrives = false;
  // The recycle bin's directory (created on first use).
  std::filesystem::path recycleBin;
  std::uint32_t codePage = 1252;
};

// The machine's drive table and its recycle bin, <machine>/state/recycle.
FileOpEnvironment fileOpEnvironmentFor(const Machine& machine);

struct ShellFileOperation {
  std::uint32_t function = FO_COPY;
  std::vector<std::string> from;  // one entry per source (pFrom's list)
  std::vector<std::string> to;    // one destination, or one per source with FOF_MULTIDESTFILES
  std::uint16_t flags = 0;
};

struct FileOpResult {
  std::uint32_t code = ERROR_SUCCESS;   // 0, a Win32 code or a DE_ code
  bool anyOperationsAborted = false;    // the user declined or cancelled something
};

// Runs the operation synchronously. `ui` may be null: then nothing is shown
// and every question is answered No (No to creating a folder cancels).
FileOpResult shFileOperation(const FileOpEnvironment& environment, const ShellFileOperation& operation,
                             FileOpUi* ui);

// The text the error window shows for a result code.
std::string fileOpErrorText(std::uint32_t code);

// Splits a list of zero-terminated texts ended by an empty one (pFrom/pTo).
std::vector<std::string> splitDoubleNullList(std::string_view list);

// The recycle bin. Each deleted item keeps a record of where it came from.
struct RecycledItem {
  std::string id;                        // "Dc3": drive letter (or _) and number
  std::string originalPath;              // as the deleting program named it
  std::filesystem::path originalHostPath;
  std::int64_t deletedAt = 0;            // seconds since 1970
  bool isFolder = false;
  std::uint64_t size = 0;                // bytes of file content
};

std::vector<RecycledItem> listRecycleBin(const FileOpEnvironment& environment);
// Puts the item back where it came from, creating missing parent folders.
// ERROR_ALREADY_EXISTS when something is there now; ERROR_FILE_NOT_FOUND for
// an unknown id.
Win32Error restoreRecycledItem(const FileOpEnvironment& environment, std::string_view id);
Win32Error purgeRecycledItem(const FileOpEnvironment& environment, std::string_view id);
Win32Error emptyRecycleBin(const FileOpEnvironment& environment);

}  // namespace winsys
