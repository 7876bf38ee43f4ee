// Where a file name that a program gives lands on the machine: the answer of
// the machine's one name resolver (Machine::resolveName), which every routine
// that takes a name goes through.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "winsys/errors.h"

namespace winsys {

class FileBackend;

struct ResolvedName {
  // The absolute name in the machine's code page: "C:\WINNT\setup.ini" when
  // the name lies on a drive (also when it was given as a host path into the
  // drive's folder), else the host path ("/srv/setup.ini"). "." and ".."
  // are applied; a separator at the end of the name is kept.
  std::string fullName;
  // The host path (UTF-8). It ends in "/" when the name ended in a
  // separator, so that a file named "b.txt\" is not found, as on Windows.
  std::filesystem::path host;
  // The drive's letter (upper case), or 0 for a host path.
  char drive = 0;
  // A name on a network drive: the share's back end (file_backend.h) and
  // the path inside the share ("/dir/f.txt", UTF-8); `host` is then empty,
  // so that no routine takes it for a host file. Unset for local names,
  // whose back end is the host's files.
  std::shared_ptr<FileBackend> files;
  std::string remotePath;

  bool remote() const { return files != nullptr; }
};

struct NameResolution {
  std::optional<ResolvedName> name;
  // ERROR_SUCCESS with a name; else why there is none:
  //   ERROR_ACCESS_DENIED   refused: one of the machine's own files, or a host
  //                         path while names are confined to the drives
  //   ERROR_PATH_NOT_FOUND  no such drive, an empty name, a network name
  //   ERROR_NOT_READY       a drive without a medium
  //   ERROR_INVALID_NAME    text the code page cannot convert
  //   ERROR_BAD_PATHNAME    an absolute name where a relative one is wanted
  Win32Error error = ERROR_SUCCESS;
  // What was wrong, naming the name as given (code page text); empty on success.
  std::string reason;

  bool refused() const { return error == ERROR_ACCESS_DENIED; }
};

}  // namespace winsys
