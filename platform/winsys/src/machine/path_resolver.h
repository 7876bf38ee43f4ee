// The machine's one name resolver: names as programs give them, to host
// paths through the drive table, and host paths back.
//
//  - "C:\WINDOWS\setup.ini": drive C's host folder, then each component
//    matched against the names that exist, without regard to case; from the
//    first component that does not exist on, the rest keep the given case.
//  - "/etc/hosts" (a host path): from the host's root, matched the same way;
//    a host path that lands in a drive's folder becomes that drive's path.
//  - "\WINDOWS" (rooted, no drive): on the drive of the current directory, or
//    C: when the current directory lies on no drive.
//  - "C:foo" (drive-relative): from the current directory when it lies on
//    that drive, else from the drive's root.
//  - "foo\bar" (relative): from the current directory, as a drive path when
//    the current directory lies on a drive (so ".." stops at its root).
//  - "\\server\share\..." (UNC): nothing; network names reach the machine as
//    drive letters.
// "\" and "/" separate in every form. Names come in the machine's code page;
// host paths are UTF-8.
//
// Guards, after the name has landed: the machine's own files (its folder and
// everything in it that is not a drive's folder) are refused, and so is
// every place off the drives while names are confined to them. Both look at
// where the entry really lies, with links followed, so a link cannot lead
// around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/machine.h"
#include "winsys/resolved_name.h"

namespace winsys::machine {

class PathResolver {
 public:
  PathResolver(std::vector<Drive> drives, std::filesystem::path machineDir, std::uint32_t codePage);

  // Whether resolving `name` needs the current directory (it is neither a
  // host path nor a drive path from the drive's root).
  static bool usesCurrentDirectory(std::string_view name);
  // `currentDirectory` is the process's current directory as the host
  // gives it (its real path; empty when it cannot be read).
  NameResolution resolve(std::string_view name, const std::filesystem::path& currentDirectory,
                         bool confined) const;
  // A relative name inside a host folder the user chose; while confined,
  // ".." stops at that folder.
  NameResolution resolveIn(const std::filesystem::path& folder, std::string_view name, bool confined) const;

  std::optional<std::filesystem::path> hostPath(std::string_view name, const std::filesystem::path& currentDirectory,
                                                bool confined) const;
  std::optional<std::string> windowsPath(const std::filesystem::path& hostPath) const;
  // The drive's folder on the host (absolute); nothing without a medium.
  std::optional<std::filesystem::path> driveRoot(char letter) const;
  bool touchesMachineFiles(const std::filesystem::path& hostPath) const;
  // Why an entry found on the host (a wildcard's match, an entry met inside
  // a folder) may not be used where `name` given by itself would be refused:
  // it is, or its link leads to, one of the machine's own files, or it lies
  // or leads off the drives while `confined`. Nothing when it may be used.
  std::optional<std::string> entryRefusal(const std::filesystem::path& hostPath, std::string_view name,
                                          bool confined) const;

 private:
  // A place before it is looked up: a drive and the names below its root,
  // or (drive 0) the names below the host's root. Names are UTF-8.
  struct Place {
    char drive = 0;
    std::vector<std::string> parts;
    char letterAsGiven = 0;  // the drive letter as the name wrote it, for the full name
  };

  // A host path found below a folder, and whether the way to it went
  // through a link.
  struct Walked {
    std::filesystem::path host;
    bool throughLink = false;
  };

  // The drive whose folder holds the host path most deeply, and the names
  // below it; a host place when no drive holds it. placeOfLocation takes a
  // path already free of links.
  Place placeOfHost(const std::filesystem::path& hostPath) const;
  Place placeOfLocation(const std::filesystem::path& location) const;
  NameResolution land(std::string_view name, Place place, bool trailingSeparator, bool confineToDrives) const;
  // A name on a network drive: its full name and the path inside the share
  // (the machine adds the drive's session).
  NameResolution landOnShare(std::string_view name, const Place& place, bool trailingSeparator) const;
  const Drive* findDrive(char letter) const;
  Walked walk(std::filesystem::path base, const std::vector<std::string>& parts) const;
  // The guards, over where an entry lies (and where its link leads).
  bool insideMachineFiles(const std::vector<std::filesystem::path>& locations) const;
  bool offTheDrives(const std::vector<std::filesystem::path>& locations) const;
  // The guards' answer over the places an entry reaches; `hostPlace` is a
  // name that landed on no drive (refused whenever names are confined).
  std::optional<std::string> refusal(const std::vector<std::filesystem::path>& reached, std::string_view name,
                                     bool confined, bool hostPlace) const;

  std::vector<Drive> drives_;
  std::filesystem::path machineDir_;
  std::uint32_t codePage_;
  // The machine folder and the drives' folders with links followed, taken
  // once: the resolver is made again whenever the drive table changes.
  std::filesystem::path realMachineDir_;
  std::vector<std::pair<char, std::filesystem::path>> realDriveRoots_;
};

// The drive folder as written in machine.ini made absolute (relative folders
// lie in the machine directory).
std::filesystem::path absoluteDriveFolder(const std::filesystem::path& folder,
                                          const std::filesystem::path& machineDir);

}  // namespace winsys::machine
