// Windows paths to host paths through the drive table, and back.
//
//  - "C:\WINDOWS\setup.ini": drive C's host folder, then each component
//    matched against the names that exist, without regard to case; from the
//    first component that does not exist on, the rest keep the given case.
//  - "/etc/hosts" (a POSIX absolute path) passes through unchanged.
//  - "\WINDOWS" (rooted, no drive): on the drive of the current directory, or
//    C: when the current directory lies on no drive.
//  - "C:foo" (drive-relative): the machine keeps no current directory per
//    drive, so it is taken from the drive's root.
//  - "foo\bar" (relative): against the process's current directory.
//  - "\\server\share\..." (UNC): nothing; network names reach the machine as
//    drive letters.
// Windows paths come in the machine's code page; host paths are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/machine.h"

namespace winsys::machine {

class PathResolver {
 public:
  PathResolver(std::vector<Drive> drives, std::filesystem::path machineDir, std::uint32_t codePage);

  std::optional<std::filesystem::path> hostPath(std::string_view windowsPath) const;
  std::optional<std::string> windowsPath(const std::filesystem::path& hostPath) const;
  // The drive's folder on the host (absolute); nothing without a medium.
  std::optional<std::filesystem::path> driveRoot(char letter) const;

 private:
  const Drive* findDrive(char letter) const;
  std::optional<std::filesystem::path> walk(std::filesystem::path base,
                                            std::string_view relativeUtf8) const;

  std::vector<Drive> drives_;
  std::filesystem::path machineDir_;
  std::uint32_t codePage_;
};

// The drive folder as written in machine.ini made absolute (relative folders
// lie in the machine directory).
std::filesystem::path absoluteDriveFolder(const std::filesystem::path& folder,
                                          const std::filesystem::path& machineDir);

}  // namespace winsys::machine
