// TKel_API's file operations: the shell's move, copy, rename and delete, the
// shell link, and the directory-path maker they share with FILE_MKDIR.
//
// Source length. Older callers built the shell's source list in a buffer of
// 256 bytes, which holds at most 254 characters and its two zero bytes.
// Here the source is handed to the shell operation as a text of its own, so
// no buffer limits it: a source of up to 259 characters (MAX_PATH - 1) works,
// and a longer Windows path is refused by the shell operation itself with
// DE_FILENAMETOOLONG, shown through its error window (unless NOERRORUI) like
// any other failure of the operation. The script does not see it: FILE_COPY
// and its kind never look at the outcome.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands/file_name_parts.h"
#include "commands/kel_api.h"
#include "winsys/file_backend.h"
#include "winsys/file_find.h"
#include "winsys/shell_link.h"

namespace tarvex {
namespace {

// The longest file name the shell link object saves under: MAX_PATH wide
// characters including the terminating zero.
constexpr std::size_t kMaxLinkName = 259;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

winsys::FileOpUi& TKel_API::FileOpUi() {
  if (!fileOpUi_) {
    winsys::TerminalProgressOptions options;
    options.progressIsTerminal = ::isatty(STDERR_FILENO) != 0;
    fileOpUi_ = winsys::makeTerminalFileOpUi(ui_, stderr, options);
  }
  return *fileOpUi_;
}

winsys::FileOpResult TKel_API::runFileOperation(std::uint32_t function, std::string_view source,
                                                std::uint16_t flags, std::string_view destination) {
  winsys::ShellFileOperation operation;
  operation.function = function;
  operation.from.emplace_back(source);
  // Delete has no destination; the others name exactly one.
  if (function != winsys::FO_DELETE) operation.to.emplace_back(destination);
  operation.flags = flags;
  return winsys::shFileOperation(winsys::fileOpEnvironmentFor(machine_), operation, &FileOpUi());
}

winsys::FileOpResult TKel_API::MoveFiles(std::string_view source, std::uint16_t flags, std::string_view destination) {
  return runFileOperation(winsys::FO_MOVE, source, flags, destination);
}

winsys::FileOpResult TKel_API::CopyFiles(std::string_view source, std::uint16_t flags, std::string_view destination) {
  return runFileOperation(winsys::FO_COPY, source, flags, destination);
}

winsys::FileOpResult TKel_API::RenameFiles(std::string_view source, std::uint16_t flags,
                                           std::string_view destination) {
  return runFileOperation(winsys::FO_RENAME, source, flags, destination);
}

winsys::FileOpResult TKel_API::DeleteFiles(std::string_view source, std::uint16_t flags) {
  return runFileOperation(winsys::FO_DELETE, source, flags, {});
}

winsys::Win32Error TKel_API::CreateLink(std::string_view target, std::string_view linkFile) {
  const std::string name = winsys::linkFileName(linkFile);
  // The link object takes at most MAX_PATH characters of the name; a longer
  // name would be saved cut short, as another file. It is not written at
  // all, so the caller finds no link under the name it asked for.
  if (name.size() > kMaxLinkName) return winsys::ERROR_FILENAME_EXCED_RANGE;
  // createShellLink makes a missing folder of the link with its parents.
  winsys::CreateLinkOptions options;
  options.description.clear();
  options.showCommand = winsys::SW_SHOW;
  std::string written;
  std::string error;
  return winsys::createShellLink(winsys::linkEnvironmentFor(machine_), target, name, options, &written, &error);
}

bool TKel_API::MakeDirectoryPath(std::string_view path) {
  if (path.empty()) return false;
  // The full name, so that the parents made are those of the place where
  // the name lands (a relative name's "..", a host path into a drive).
  const winsys::NameResolution resolved = machine_.resolveName(path);
  std::string directory = resolved.name ? resolved.name->fullName : std::string(path);
  if (isSeparator(directory.back())) directory.pop_back();
  if (directory.size() < 3) return true;
  if (const auto existing = machine_.resolveName(directory); existing.name && winsys::existsAsDirectory(*existing.name))
    return true;
  const std::string_view parent = fileDirectoryPart(directory);
  if (parent == directory) return true;  // a drive root is its own parent
  // A bare name's parent is the current directory, which exists.
  if (!parent.empty()) MakeDirectoryPath(parent);
  // Resolved again now that the parent is there, so that its name as found
  // on the disk is used. Whether the creation worked is for the caller to
  // find out.
  // Through the name's back end, so that folders on a network drive are made
  // on its share.
  if (const auto made = machine_.resolveName(directory); made.name)
    winsys::filesOf(*made.name).makeFolder(winsys::backendPathOf(*made.name));
  return true;
}

}  // namespace tarvex
