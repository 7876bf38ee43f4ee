// Where a file's bytes live: the host's own files, or the share of a network
// drive. The machine's name resolver hands out the back end of each name
// (ResolvedName::files); the routines that read and write files through it
// (the shell file operation, the INI and text routines) then work the same
// on a local and on a network drive.
//
// Paths given to a back end are its own: the host path (UTF-8) for the local
// back end, the path inside the share ("/dir/f.txt", UTF-8) for a network one.
// Every call returns a Win32 code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

struct ResolvedName;

struct FileStatus {
  bool folder = false;
  bool readOnly = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970
};

struct FolderEntry {
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;
};

// An open file, read or written in pieces; closed when destroyed.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Up to `size` bytes into `buffer`; 0 bytes at the end of the file.
  virtual Win32Error read(char* buffer, std::size_t size, std::size_t& got) = 0;
  virtual Win32Error write(std::string_view bytes) = 0;
  // Closes the file and reports what the close reported (a network file's
  // last write may fail only then).
  virtual Win32Error close() = 0;
};

class FileBackend {
 public:
  virtual ~FileBackend() = default;
  // True for the host's own files.
  virtual bool isLocal() const = 0;
  // ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is there.
  virtual Win32Error status(const std::string& path, FileStatus& out) = 0;
  // The entries of a folder without "." and "..", in the order the folder gives.
  virtual Win32Error list(const std::string& folder, std::vector<FolderEntry>& out) = 0;
  virtual Win32Error openForReading(const std::string& path, std::unique_ptr<OpenFile>& out) = 0;
  // Creates or truncates the file.
  virtual Win32Error openForWriting(const std::string& path, std::unique_ptr<OpenFile>& out) = 0;
  virtual Win32Error makeFolder(const std::string& path) = 0;
  virtual Win32Error removeFile(const std::string& path) = 0;
  // The folder must be empty (ERROR_DIR_NOT_EMPTY).
  virtual Win32Error removeFolder(const std::string& path) = 0;
  // Renames within the back end; an existing target file is replaced.
  virtual Win32Error rename(const std::string& from, const std::string& to) = 0;
};

// The host's own files (a process-wide object without state).
FileBackend& localFiles();

// The back end of a resolved name and the path it takes there.
FileBackend& filesOf(const ResolvedName& name);
std::string backendPathOf(const ResolvedName& name);

// Whole-file helpers on any back end.
Win32Error readWholeFile(FileBackend& files, const std::string& path, std::string& bytes);
// Replaces the file whole or not at all: the bytes go to a temporary file
// beside it, which is then renamed over it; a failure leaves the old file
// as it was and removes the temporary file. On the local back end this is
// replaceFileAtomically (flushed).
Win32Error replaceWholeFile(FileBackend& files, const std::string& path, std::string_view bytes);
// Copies one file's content between back ends (either may be the same),
// whole or not at all as replaceWholeFile; `bytesCopied` grows by its size.
Win32Error copyFileBetween(FileBackend& from, const std::string& source, FileBackend& to, const std::string& target,
                           std::uint64_t& bytesCopied);

}  // namespace winsys
