// Whole-file replacement that never leaves a file half-written.
//
// The new content goes to a temporary file in the target's own directory
// (so the final rename stays on one file system), is flushed, and is then
// renamed over the target. A failure at any step removes the temporary file
// and leaves the old target exactly as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "winsys/errors.h"

namespace winsys {

// errno to the Win32 code a Windows program would have seen for it.
Win32Error win32ErrorFromErrno(int err);

enum class Durability {
  Flush,    // fsync the file and its directory before and after the rename
  NoFlush,  // rename only: atomic against failures, not against power loss
};

// Writes the file in pieces through a temporary file; nothing is visible
// under the target name until commit() succeeds. Destroying an uncommitted
// writer removes the temporary file.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;

  // Starts a replacement of `target`. The target's directory must exist.
  // An existing target without any write permission bit (the read-only
  // attribute) is refused with ERROR_ACCESS_DENIED. `mode` is the permission
  // of the new file; without it an existing target's mode is kept, else
  // 0644 less the umask.
  Win32Error open(const std::filesystem::path& target, std::optional<mode_t> mode = std::nullopt);
  Win32Error write(std::string_view bytes);
  int fd() const { return fd_; }
  // Flushes (as asked) and renames the temporary file over the target.
  Win32Error commit(Durability durability);
  // Removes the temporary file; the target is untouched.
  void abandon();

  const std::filesystem::path& tempPath() const { return tempPath_; }

 private:
  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path tempPath_;
};

// Replaces `target` with `bytes` whole, flushed to disk.
Win32Error replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                 std::optional<mode_t> mode = std::nullopt);

// Reads a whole file. ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when it
// is missing.
Win32Error readWholeFile(const std::filesystem::path& file, std::string& bytes);

// True when the temporary-file name was made by AtomicFileWriter (so that
// directory listings can leave such leftovers of a crashed writer alone).
bool isAtomicTempName(std::string_view fileName);

}  // namespace winsys
