// Creating a shortcut the way the script runner's CreateLink does, with what
// the shell records about the target.
#include <sys/stat.h>

#include "fsutil/code_page_case.h"
#include "winsys/file_backend.h"
#include "winsys/shell_link.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;

// Builds a shell link record from a target, a link name and the caller's options, then writes it
// to a host file or a network share. Both names first go through the environment's resolver, which
// may refuse them or show that they lie on a share; that decides how folders are made, how the
// target is described and how the bytes are written. The helpers turn host times, paths and drive
// letters into the values a link stores. The environment holds callbacks into a machine, so the
// link code itself needs no machine object.
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

// Counts 100-nanosecond steps since 1601, the FILETIME scale: second 0 of 1970 becomes
// 116444736000000000. A time before 1970 gives 0, since the cast to unsigned would turn a negative
// count into a huge one.
std::uint64_t fileTime(const struct timespec& time) {
  constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;
  if (time.tv_sec < 0) return 0;
  return (static_cast<std::uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ull +
         static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

// Needs a separator after the colon, so `C:` and `C:tool.exe` do not count as drive paths.
bool isDrivePath(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
         std::isalpha(static_cast<unsigned char>(path[0]));
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    std::string part(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Leading, trailing and doubled separators yield empty parts, which are dropped: `\a\\b\`
    // gives a and b.
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The target as seen from the link's folder (..\Tools\tool.exe), when both
// lie on one drive; empty otherwise.
std::string relativeTo(std::string_view linkPath, std::string_view targetPath, std::uint32_t codePage) {
  if (!isDrivePath(linkPath) || !isDrivePath(targetPath)) return {};
  if (!fsutil::equalsIgnoreCase(linkPath.substr(0, 1), targetPath.substr(0, 1), codePage)) return {};
  auto linkParts = components(linkPath.substr(2));
  auto targetParts = components(targetPath.substr(2));
  // A target that is the drive's root has no parts, so no relative path is made for it.
  if (linkParts.empty() || targetParts.empty()) return {};
  linkParts.pop_back();  // the link's own name
  size_t common = 0;
  // The `+ 1` keeps the target's last name out of the shared part, so the result always ends in a
  // name. For a link `C:\A\x.lnk` to the folder `C:\A` nothing counts as shared and the result is
  // `..\A`.
  while (common < linkParts.size() && common + 1 < targetParts.size() &&
         fsutil::equalsIgnoreCase(linkParts[common], targetParts[common], codePage)) {
    ++common;
  }
  std::string out;
  // One step up for each link folder that is not shared. From `C:\A\B\x.lnk` to `C:\A\T\t.exe` one
  // folder is shared, one step goes up, and the result is `..\T\t.exe`. With no step up the path
  // starts with `.\` instead.
  for (size_t i = common; i < linkParts.size(); ++i) out += "..\\";
  if (out.empty()) out = ".\\";
  for (size_t i = common; i < targetParts.size(); ++i) {
    out += targetParts[i];
    if (i + 1 < targetParts.size()) out += '\\';
  }
  return out;
}

std::uint32_t volumeSerial(std::uint32_t seed, char letter) {
  // FNV-1a over the seed and the drive letter: stable per machine and drive.
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  // The seed goes in lowest byte first by shifting, so the result does not depend on the host's
  // byte order.
  for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(seed >> (8 * i)));
  // The letter is raised to upper case so that `c` and `C` give the same serial number.
  mix(static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(letter))));
  return hash;
}

// Makes the folders of a share's path `/a/b/link.lnk` that are missing
// (here /a and /a/b).
Win32Error makeShareFolders(FileBackend& files, const std::string& path, std::string* error) {
  // The search starts after the leading slash, and a folder is made at each later slash, parents
  // first. The last name has no slash after it, so the link itself is never made as a folder.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    const Win32Error made = files.makeFolder(folder);
    // A folder that is already there counts as success, which saves asking for its status first.
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
      if (error) *error = "cannot create the folder " + folder + " on the share: " + win32ErrorText(made);
      return made;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string linkFileName(std::string_view linkFile) {
  size_t lastSeparator = linkFile.find_last_of("\\/:");
  size_t dot = linkFile.rfind('.');
  // A dot counts as an extension when it follows the last separator: in `C:\my.dir\tool` it
  // belongs to the folder, so `.lnk` is added.
  bool hasExtension = dot != std::string_view::npos && (lastSeparator == std::string_view::npos || dot > lastSeparator);
  // Another extension is kept and added to, so `tool.txt` becomes `tool.txt.lnk`, while `TOOL.LNK`
  // stays as written.
  if (hasExtension && fsutil::upperCase(linkFile.substr(dot), 1252) == ".LNK") return std::string(linkFile);
  return std::string(linkFile) + ".lnk";
}

LinkEnvironment linkEnvironmentFor(const Machine& machine) {
  LinkEnvironment environment;
  // The callbacks keep this pointer, so the machine must outlive the environment and its copies.
  const Machine* owner = &machine;
  environment.resolve = [owner](std::string_view path) { return owner->hostPath(path); };
  environment.resolveName = [owner](std::string_view name) { return owner->resolveName(name); };
  environment.toWindows = [owner](const fs::path& host) { return owner->windowsPath(host); };
  environment.driveType = [owner](char letter) { return owner->driveType(letter); };
  environment.codePage = machine.codePage();
  environment.unicode = machine.isNtFamily();
  std::uint32_t seed = 0;
  // The seed comes from the machine's folder path and wraps at 32 bits. The same path gives the
  // same drive serial numbers on each run; another path changes the seed.
  for (char c : machine.dir().string()) seed = seed * 31 + static_cast<unsigned char>(c);
  environment.serialSeed = seed;
  return environment;
}

Win32Error createShellLink(const LinkEnvironment& environment, std::string_view target, std::string_view linkFile,
                           const CreateLinkOptions& options, std::string* linkWritten, std::string* error) {
  if (target.empty() || linkFile.empty()) {
    if (error) *error = target.empty() ? "the link has no target" : "the link has no file name";
    return ERROR_INVALID_PARAMETER;
  }
  std::string name = linkFileName(linkFile);
  // Set before any name is resolved, so the caller gets the name with its extension, not the full
  // name, even when a later step fails.
  if (linkWritten) *linkWritten = name;
  std::string targetName(target);
  // A link or a target on a network drive is reached through its share.
  std::optional<ResolvedName> linkOnShare;
  std::optional<ResolvedName> targetOnShare;
  if (environment.resolveName) {
    NameResolution linkName = environment.resolveName(name);
    if (linkName.refused()) {
      if (error) *error = linkName.reason;
      return linkName.error;
    }
    // The whole resolved name is copied here, before the next line moves its full name away.
    if (linkName.name && linkName.name->remote()) linkOnShare = *linkName.name;
    if (linkName.name) name = std::move(linkName.name->fullName);
    // A target that names no place (a drive not there yet) is recorded as
    // given: a link may point anywhere.
    NameResolution targetPlace = environment.resolveName(targetName);
    if (targetPlace.refused()) {
      if (error) *error = targetPlace.reason;
      return targetPlace.error;
    }
    if (targetPlace.name && targetPlace.name->remote()) targetOnShare = *targetPlace.name;
    if (targetPlace.name) targetName = std::move(targetPlace.name->fullName);
  }
  // The view now points into targetName, which must stay unchanged from here on.
  target = targetName;
  std::optional<fs::path> linkHost;
  if (linkOnShare) {
    // The caller gets one error code for whatever went wrong on the share; the particular reason
    // is in the error text.
    if (const Win32Error made = makeShareFolders(filesOf(*linkOnShare), linkOnShare->remotePath, error);
        made != ERROR_SUCCESS)
      return ERROR_PATH_NOT_FOUND;
  } else {
    linkHost = environment.resolve(name);
  }
  if (!linkOnShare && !linkHost) {
    if (error) *error = "no drive holds " + name;
    return ERROR_PATH_NOT_FOUND;
  }
  std::error_code ec;
  if (linkHost && !linkHost->parent_path().empty() && !fs::is_directory(linkHost->parent_path(), ec)) {
    fs::create_directories(linkHost->parent_path(), ec);
    if (ec) {
      if (error) *error = "cannot create the folder of " + name + ": " + ec.message();
      return ERROR_PATH_NOT_FOUND;
    }
  }

  ShellLink link;
  link.targetPath = std::string(target);
  // A host path on one of the drives is recorded as the Windows path.
  if (target.front() == '/' && environment.toWindows) {
    if (auto windows = environment.toWindows(fs::path(target))) link.targetPath = *windows;
  }
  link.description = options.description;
  link.arguments = options.arguments;
  link.workingDirectory = options.workingDirectory;
  link.iconLocation = options.iconLocation;
  link.iconIndex = options.iconIndex;
  link.showCommand = options.showCommand;
  link.hotKey = options.hotKey;
  link.unicode = environment.unicode;

  if (targetOnShare) {
    // The server keeps one time the back end reports: it stands for all three.
    FileStatus status;
    // When the status cannot be had, the link is still written, with its attributes, times and
    // size left at their defaults.
    if (filesOf(*targetOnShare).status(targetOnShare->remotePath, status) == ERROR_SUCCESS) {
      link.fileAttributes = status.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
      if (status.readOnly) link.fileAttributes |= FILE_ATTRIBUTE_READONLY;
      const std::uint64_t written = fileTime(timespec{static_cast<time_t>(status.modified), 0});
      link.creationTime = link.accessTime = link.writeTime = written;
      // The link holds 32 bits of the size, so a file of 5368709120 bytes is recorded as
      // 1073741824.
      link.fileSize = status.folder ? 0 : static_cast<std::uint32_t>(status.size);
    }
  } else if (auto targetHost = environment.resolve(target)) {
    struct stat info {};
    // stat follows symbolic links, so the link describes the file or folder finally reached. A
    // missing target is no error.
    if (::stat(targetHost->c_str(), &info) == 0) {
      link.fileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
      // Read-only means that owner, group and others all lack the write bit: mode 0444 is, 0644 is
      // not.
      if ((info.st_mode & 0222) == 0) link.fileAttributes |= FILE_ATTRIBUTE_READONLY;
      link.creationTime = fileTime(info.st_ctim);  // the host keeps no creation time; the change time stands in
      link.accessTime = fileTime(info.st_atim);
      link.writeTime = fileTime(info.st_mtim);
      link.fileSize = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint32_t>(info.st_size);
    }
  }
  // A target without a drive letter, such as a share name, keeps the default drive type and serial
  // number.
  if (isDrivePath(link.targetPath)) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(link.targetPath[0])));
    link.driveType = environment.driveType ? environment.driveType(letter) : DriveType::Fixed;
    link.driveSerialNumber = volumeSerial(environment.serialSeed, letter);
  }
  std::string linkWindows = name;
  // relativeTo compares drive paths, so a link given by its host path is first turned into its
  // Windows name; if that fails, the relative path stays empty.
  if (linkHost && name.front() == '/' && environment.toWindows) {
    if (auto windows = environment.toWindows(*linkHost)) linkWindows = *windows;
  }
  link.relativePath = relativeTo(linkWindows, link.targetPath, environment.codePage);
  // linkHost holds a value here: a link that is neither on a share nor on a drive was turned away
  // above.
  if (!linkOnShare) return saveShellLink(*linkHost, link, environment.codePage, error);
  // The link is encoded in full before the share's file is touched, so a failed encoding leaves an
  // existing link there as it was.
  const auto bytes = encodeShellLink(link, environment.codePage, error);
  if (!bytes) return ERROR_INVALID_DATA;
  const Win32Error written = replaceWholeFile(filesOf(*linkOnShare), linkOnShare->remotePath,
                                              {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  if (written != ERROR_SUCCESS && error) *error = "cannot write " + name + " on the share: " + win32ErrorText(written);
  return written;
}

}  // namespace winsys
