#include "machine/path_resolver.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "machine/codepage.h"

namespace winsys::machine {
namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveSpec(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Windows drops trailing dots and blanks of a name ("file." is "file"); a
// wildcard pattern keeps them, since "*." means "names without a dot".
std::string_view windowsComponent(std::string_view name) {
  if (name == "." || name == "..") return name;
  if (name.find_first_of("*?") != std::string_view::npos) return name;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

// Appends the components of `relative` to `parts`, applying "." and "..";
// ".." never removes the first `floor` parts (a drive's root, the host's
// root, or a folder the name must stay in).
void append(std::vector<std::string>& parts, std::string_view relative, std::size_t floor) {
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    std::size_t end = pos;
    while (end < relative.size() && !isSeparator(relative[end])) ++end;
    const std::string_view part = windowsComponent(relative.substr(pos, end - pos));
    if (part == "..") {
      if (parts.size() > floor) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    pos = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// An existing entry of a folder, and whether it is a link.
struct Entry {
  std::string name;
  bool link = false;
};

// The existing entry of `dir` named `name` in any case: the exact name when it
// exists, else the first match in directory order sorted by name so that the
// answer does not depend on the host file system's order.
std::optional<Entry> findEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  const fs::file_status exact = fs::symlink_status(dir / name, ec);
  if (!ec && exact.type() != fs::file_type::not_found) return Entry{name, fs::is_symlink(exact)};
  std::optional<Entry> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (equalsIgnoreCaseUtf8(candidate, name) && (!best || candidate < best->name)) {
      std::error_code linkError;
      best = Entry{std::move(candidate), it->is_symlink(linkError)};
    }
  }
  return best;
}

// A folder with links followed: realpath(3) when it exists (one call),
// else the existing part followed and the rest as written.
fs::path realFolder(const fs::path& folder) {
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    fs::path out(real);
    std::free(real);
    return out;
  }
  std::error_code ec;
  fs::path out = fs::weakly_canonical(folder, ec);
  return ec ? folder : out;
}

// Where an entry lies: its folder with links followed, then its own name
// (a link of its own is not followed, as operations on it act on the link).
fs::path entryLocation(const fs::path& hostPath) {
  fs::path path = hostPath.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "x/" is x
  if (!path.has_filename()) return path;  // the root
  return realFolder(path.parent_path()) / path.filename();
}

// The places an entry reaches: where it lies and, for a link, where the link
// leads. `known` is where it lies when the walk to it met no link.
std::vector<fs::path> reachedLocations(const fs::path& hostPath, const std::optional<fs::path>& known = {}) {
  if (known) return {*known};
  std::vector<fs::path> out{entryLocation(hostPath)};
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(out.front(), ec))) {
    fs::path target = fs::weakly_canonical(out.front(), ec);
    if (!ec) out.push_back(target);
  }
  return out;
}

// `path` is `root` or lies below it (both absolute and normal).
bool isWithin(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

NameResolution failure(Win32Error error, std::string reason) {
  NameResolution out;
  out.error = error;
  out.reason = std::move(reason);
  return out;
}

}  // namespace

fs::path absoluteDriveFolder(const fs::path& folder, const fs::path& machineDir) {
  if (folder.empty()) return {};
  return folder.is_absolute() ? folder : machineDir / folder;
}

PathResolver::PathResolver(std::vector<Drive> drives, fs::path machineDir, std::uint32_t codePage)
    : drives_(std::move(drives)), machineDir_(std::move(machineDir)), codePage_(codePage) {
  std::error_code ec;
  realMachineDir_ = fs::weakly_canonical(fs::absolute(machineDir_, ec), ec);
  for (const auto& drive : drives_) {
    if (drive.hostPath.empty()) continue;
    fs::path root = fs::weakly_canonical(fs::absolute(absoluteDriveFolder(drive.hostPath, machineDir_), ec), ec);
    if (!ec) realDriveRoots_.emplace_back(drive.letter, root);
  }
}

const Drive* PathResolver::findDrive(char letter) const {
  for (const auto& drive : drives_)
    if (drive.letter == upper(letter)) return &drive;
  return nullptr;
}

std::optional<fs::path> PathResolver::driveRoot(char letter) const {
  const Drive* drive = findDrive(letter);
  if (!drive || drive->hostPath.empty()) return std::nullopt;
  return absoluteDriveFolder(drive->hostPath, machineDir_);
}

PathResolver::Walked PathResolver::walk(fs::path base, const std::vector<std::string>& parts) const {
  Walked out;
  bool existing = true;
  for (const std::string& part : parts) {
    if (existing) {
      if (auto found = findEntry(base, part)) {
        base /= found->name;
        out.throughLink = out.throughLink || found->link;
        continue;
      }
      existing = false;
    }
    base /= part;
  }
  out.host = std::move(base);
  return out;
}

PathResolver::Place PathResolver::placeOfHost(const fs::path& hostPath) const {
  return placeOfLocation(entryLocation(hostPath));
}

PathResolver::Place PathResolver::placeOfLocation(const fs::path& location) const {
  Place place;
  std::size_t deepest = 0;
  fs::path below;
  for (const auto& [letter, root] : realDriveRoots_) {
    if (!isWithin(location, root) || (place.drive && root.native().size() <= deepest)) continue;
    place.drive = letter;
    deepest = root.native().size();
    below = location.lexically_relative(root);
  }
  const fs::path& names = place.drive ? below : location.relative_path();
  for (const auto& part : names)
    if (!part.empty() && part != ".") place.parts.push_back(part.string());
  return place;
}

bool PathResolver::insideMachineFiles(const std::vector<fs::path>& locations) const {
  const fs::path& machine = realMachineDir_;
  for (const fs::path& location : locations) {
    if (!isWithin(location, machine)) continue;
    // A drive's folder inside the machine folder (drives/C) is the drive's,
    // not the machine's.
    bool onDrive = false;
    for (const auto& entry : realDriveRoots_)
      if (entry.second != machine && isWithin(entry.second, machine) && isWithin(location, entry.second)) onDrive = true;
    if (!onDrive) return true;
  }
  return false;
}

bool PathResolver::offTheDrives(const std::vector<fs::path>& locations) const {
  for (const fs::path& location : locations) {
    bool onDrive = false;
    for (const auto& entry : realDriveRoots_)
      if (isWithin(location, entry.second)) onDrive = true;
    if (!onDrive) return true;
  }
  return false;
}

bool PathResolver::touchesMachineFiles(const fs::path& hostPath) const {
  return insideMachineFiles(reachedLocations(hostPath)) || isWithin(realMachineDir_, entryLocation(hostPath));
}

std::optional<std::string> PathResolver::refusal(const std::vector<fs::path>& reached, std::string_view name,
                                                bool confined, bool hostPlace) const {
  if (insideMachineFiles(reached)) return quoted(name) + " is one of the machine's own files";
  if (confined && (hostPlace || offTheDrives(reached)))
    return quoted(name) + " lies outside the machine's drives, and names are confined to them";
  return std::nullopt;
}

std::optional<std::string> PathResolver::entryRefusal(const fs::path& hostPath, std::string_view name,
                                                      bool confined) const {
  std::error_code ec;
  const fs::path absolute = fs::absolute(hostPath, ec);
  return refusal(reachedLocations(ec ? hostPath : absolute), name, confined, false);
}

NameResolution PathResolver::land(std::string_view name, Place place, bool trailingSeparator,
                                  bool confineToDrives) const {
  Walked walked;
  // Where the entry lies, when the walk shows it without following links
  // again: from a folder that is its own real path, through no link.
  std::optional<fs::path> location;
  if (place.drive == 0) {
    // A host path: found on the host first, so that a name in another case
    // cannot miss the drive folder it lands in.
    walked = walk("/", place.parts);
    if (!walked.throughLink) location = walked.host;
    if (Place onDrive = location ? placeOfLocation(*location) : placeOfHost(walked.host); onDrive.drive)
      place = std::move(onDrive);
  } else {
    const Drive* drive = findDrive(place.drive);
    const std::string letter = std::string(1, place.drive) + ":";
    if (!drive) return failure(ERROR_PATH_NOT_FOUND, quoted(name) + ": the machine has no drive " + letter);
    if (!drive->remotePath.empty()) return landOnShare(name, place, trailingSeparator);
    if (drive->hostPath.empty()) return failure(ERROR_NOT_READY, quoted(name) + ": drive " + letter + " has no medium");
    const fs::path root = absoluteDriveFolder(drive->hostPath, machineDir_);
    walked = walk(root, place.parts);
    const bool rootIsReal = std::any_of(realDriveRoots_.begin(), realDriveRoots_.end(), [&](const auto& entry) {
      return entry.first == drive->letter && entry.second == root;
    });
    if (rootIsReal && !walked.throughLink) location = walked.host;
  }
  fs::path host = std::move(walked.host);

  const char letter = place.letterAsGiven ? place.letterAsGiven : place.drive;
  std::string full = place.drive ? std::string(1, letter) + ":\\" + join(place.parts, '\\')
                                 : "/" + join(place.parts, '/');
  if (trailingSeparator && !place.parts.empty()) {
    host += "/";
    full += place.drive ? '\\' : '/';
  }
  auto fullName = utf8ToCodePage(codePage_, full);
  if (!fullName) return failure(ERROR_INVALID_NAME, quoted(name) + " leads to a place the machine's code page cannot name");

  const std::vector<fs::path> reached = reachedLocations(host, location);
  if (auto refused = refusal(reached, name, confineToDrives, place.drive == 0))
    return failure(ERROR_ACCESS_DENIED, std::move(*refused));

  NameResolution out;
  out.name = ResolvedName{std::move(*fullName), std::move(host), place.drive, nullptr, {}};
  return out;
}

NameResolution PathResolver::landOnShare(std::string_view name, const Place& place, bool trailingSeparator) const {
  // The server compares names itself (without regard to case, as Windows
  // servers do), so the parts go to it as written.
  const char letter = place.letterAsGiven ? place.letterAsGiven : place.drive;
  std::string full = std::string(1, letter) + ":\\" + join(place.parts, '\\');
  std::string remote = "/" + join(place.parts, '/');
  if (trailingSeparator && !place.parts.empty()) {
    full += '\\';
    remote += '/';
  }
  auto fullName = utf8ToCodePage(codePage_, full);
  if (!fullName) return failure(ERROR_INVALID_NAME, quoted(name) + " leads to a place the machine's code page cannot name");
  NameResolution out;
  out.name = ResolvedName{std::move(*fullName), {}, place.drive, nullptr, std::move(remote)};
  return out;
}

bool PathResolver::usesCurrentDirectory(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  return !(isDriveSpec(name) && name.size() > 2 && isSeparator(name[2]));
}

NameResolution PathResolver::resolve(std::string_view name, const fs::path& currentDirectory, bool confined) const {
  if (name.empty()) return failure(ERROR_PATH_NOT_FOUND, "an empty name");
  auto utf8 = codePageToUtf8(codePage_, name);
  if (!utf8) return failure(ERROR_INVALID_NAME, quoted(name) + " holds bytes the machine's code page does not define");
  const std::string_view text = *utf8;
  const bool trailing = isSeparator(text.back());

  if (text.size() > 1 && isSeparator(text[0]) && isSeparator(text[1]))
    return failure(ERROR_PATH_NOT_FOUND, quoted(name) + " is a network name; the machine reaches shares only as drive letters");

  Place place;
  if (text.front() == '/') {
    append(place.parts, text, 0);
    return land(name, std::move(place), trailing, confined);
  }
  const bool driveGiven = isDriveSpec(text);
  const bool fromRoot = driveGiven ? text.size() > 2 && isSeparator(text[2]) : isSeparator(text.front());
  // The current directory matters only to names that are not absolute.
  std::optional<Place> current;
  if ((!driveGiven || !fromRoot) && !currentDirectory.empty()) current = placeOfLocation(currentDirectory);

  if (driveGiven) {
    place.drive = upper(text[0]);
    // The current directory is the current drive's; other drives are taken
    // from their root.
    if (!fromRoot && current && current->drive == place.drive) place = *current;
    place.letterAsGiven = text[0];
  } else {
    if (!current) return failure(ERROR_PATH_NOT_FOUND, quoted(name) + ": the current directory cannot be read");
    if (fromRoot)
      place.drive = current->drive ? current->drive : 'C';
    else
      place = *current;
  }
  append(place.parts, driveGiven ? text.substr(2) : text, 0);
  return land(name, std::move(place), trailing, confined);
}

NameResolution PathResolver::resolveIn(const fs::path& folder, std::string_view name, bool confined) const {
  if (name.empty()) return failure(ERROR_PATH_NOT_FOUND, "an empty name");
  auto utf8 = codePageToUtf8(codePage_, name);
  if (!utf8) return failure(ERROR_INVALID_NAME, quoted(name) + " holds bytes the machine's code page does not define");
  const std::string_view text = *utf8;
  if (isSeparator(text.front()) || isDriveSpec(text))
    return failure(ERROR_BAD_PATHNAME, quoted(name) + " is not a relative name");
  Place place = placeOfHost(fs::absolute(folder));
  append(place.parts, text, confined ? place.parts.size() : 0);
  return land(name, std::move(place), isSeparator(text.back()), false);
}

std::optional<fs::path> PathResolver::hostPath(std::string_view name, const fs::path& currentDirectory,
                                               bool confined) const {
  auto resolved = resolve(name, currentDirectory, confined);
  if (!resolved.name) return std::nullopt;
  return std::move(resolved.name->host);
}

std::optional<std::string> PathResolver::windowsPath(const fs::path& hostPath) const {
  std::error_code ec;
  const fs::path absolute = fs::absolute(hostPath, ec);
  if (ec) return std::nullopt;
  const Place place = placeOfHost(absolute);
  if (!place.drive) return std::nullopt;
  return utf8ToCodePage(codePage_, std::string(1, place.drive) + ":\\" + join(place.parts, '\\'));
}

}  // namespace winsys::machine
