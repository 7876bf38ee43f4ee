/*
 * Reads a text file into lines, or only tests that it opens, with failures as Win32 error codes;
 * the test asks a network drive's back end itself and probes other names through the host's file
 * system.
 */
#include "commands/text_lines.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/tf_tarvex.h"
#include "winsys/atomic_file.h"
#include "winsys/file_backend.h"

namespace tarvex {

winsys::Win32Error readTextLines(const TF_Tarvex& form, std::string_view fileName, StringList& lines) {
  // Cleared first so that each early error return leaves the list empty.
  lines.clear();
  const winsys::NameResolution resolved = form.ResolveName(fileName);
  if (!resolved.name) return winsys::ERROR_PATH_NOT_FOUND;
  std::string bytes;
  // Through the name's back end: the host's files or a network drive's share.
  if (const auto error = winsys::readWholeFile(winsys::filesOf(*resolved.name), winsys::backendPathOf(*resolved.name), bytes);
      error != winsys::ERROR_SUCCESS)
    return error;
  lines = splitTextLines(bytes);
  return winsys::ERROR_SUCCESS;
}

winsys::Win32Error checkTextFileReadable(const TF_Tarvex& form, std::string_view fileName) {
  const winsys::NameResolution resolved = form.ResolveName(fileName);
  if (resolved.name && resolved.name->remote()) {
    winsys::FileStatus status;
    if (const auto error = resolved.name->files->status(resolved.name->remotePath, status); error != winsys::ERROR_SUCCESS)
      return error;
    if (status.folder) return winsys::ERROR_ACCESS_DENIED;
    std::unique_ptr<winsys::OpenFile> file;
    return resolved.name->files->openForReading(resolved.name->remotePath, file);
  }
  const auto path = form.HostPathOf(fileName);
  if (!path) return winsys::ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  // Some hosts open a directory as a stream without error, so it is refused first; `ec` keeps a
  // failed lookup from throwing, leaving the open to report it.
  if (std::filesystem::is_directory(*path, ec)) return winsys::ERROR_ACCESS_DENIED;
  // Zeroed so that an earlier call's error is not reported as this open's.
  errno = 0;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return errno != 0 ? winsys::win32ErrorFromErrno(errno) : winsys::ERROR_ACCESS_DENIED;
  return winsys::ERROR_SUCCESS;
}

}  // namespace tarvex
