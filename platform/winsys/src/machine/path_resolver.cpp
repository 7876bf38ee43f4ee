#include "machine/path_resolver.h"

#include <cctype>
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

// The existing entry of `dir` named `name` in any case: the exact name when it
// exists, else the first match in directory order sorted by name so that the
// answer does not depend on the host file system's order.
std::optional<std::string> findEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) return name;
  std::optional<std::string> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (equalsIgnoreCaseUtf8(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  return best;
}

// Where an entry lies: its folder with links followed, then its own name
// (a link of its own is not followed, as operations on it act on the link).
fs::path entryLocation(const fs::path& hostPath) {
  fs::path path = hostPath.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "x/" is x
  if (!path.has_filename()) return path;  // the root
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
  if (ec) folder = path.parent_path();
  return folder / path.filename();
}

// The places an entry reaches: where it lies and, for a link, where the link
// leads.
std::vector<fs::path> reachedLocations(const fs::path& hostPath) {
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
    : drives_(std::move(drives)), machineDir_(std::move(machineDir)), codePage_(codePage) {}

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

std::vector<std::pair<char, fs::path>> PathResolver::realDriveRoots() const {
  std::vector<std::pair<char, fs::path>> roots;
  for (const auto& drive : drives_) {
    if (drive.hostPath.empty()) continue;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(absoluteDriveFolder(drive.hostPath, machineDir_), ec);
    if (!ec) roots.emplace_back(drive.letter, root);
  }
  return roots;
}

fs::path PathResolver::walk(fs::path base, const std::vector<std::string>& parts) const {
  bool existing = true;
  for (const std::string& part : parts) {
    if (existing) {
      if (auto found = findEntry(base, part)) {
        base /= *found;
        continue;
      }
      existing = false;
    }
    base /= part;
  }
  return base;
}

PathResolver::Place PathResolver::placeOfHost(const fs::path& hostPath) const {
  const fs::path location = entryLocation(hostPath);
  Place place;
  std::size_t deepest = 0;
  fs::path below;
  for (const auto& [letter, root] : realDriveRoots()) {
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

bool PathResolver::insideMachineFiles(const fs::path& hostPath) const {
  std::error_code ec;
  const fs::path machine = fs::weakly_canonical(machineDir_, ec);
  if (ec) return false;
  const auto roots = realDriveRoots();
  for (const fs::path& location : reachedLocations(hostPath)) {
    if (!isWithin(location, machine)) continue;
    // A drive's folder inside the machine folder (drives/C) is the drive's,
    // not the machine's.
    bool onDrive = false;
    for (const auto& entry : roots)
      if (entry.second != machine && isWithin(entry.second, machine) && isWithin(location, entry.second)) onDrive = true;
    if (!onDrive) return true;
  }
  return false;
}

bool PathResolver::offTheDrives(const fs::path& hostPath) const {
  const auto roots = realDriveRoots();
  for (const fs::path& location : reachedLocations(hostPath)) {
    bool onDrive = false;
    for (const auto& entry : roots)
      if (isWithin(location, entry.second)) onDrive = true;
    if (!onDrive) return true;
  }
  return false;
}

bool PathResolver::touchesMachineFiles(const fs::path& hostPath) const {
  if (insideMachineFiles(hostPath)) return true;
  std::error_code ec;
  const fs::path machine = fs::weakly_canonical(machineDir_, ec);
  return !ec && isWithin(machine, entryLocation(hostPath));
}

NameResolution PathResolver::land(std::string_view name, Place place, bool trailingSeparator,
                                  bool confineToDrives) const {
  fs::path host;
  if (place.drive == 0) {
    // A host path: found on the host first, so that a name in another case
    // cannot miss the drive folder it lands in.
    host = walk("/", place.parts);
    if (Place onDrive = placeOfHost(host); onDrive.drive) place = std::move(onDrive);
  } else {
    const Drive* drive = findDrive(place.drive);
    const std::string letter = std::string(1, place.drive) + ":";
    if (!drive) return failure(ERROR_PATH_NOT_FOUND, quoted(name) + ": the machine has no drive " + letter);
    if (drive->hostPath.empty()) return failure(ERROR_NOT_READY, quoted(name) + ": drive " + letter + " has no medium");
    host = walk(absoluteDriveFolder(drive->hostPath, machineDir_), place.parts);
  }

  const char letter = place.letterAsGiven ? place.letterAsGiven : place.drive;
  std::string full = place.drive ? std::string(1, letter) + ":\\" + join(place.parts, '\\')
                                 : "/" + join(place.parts, '/');
  if (trailingSeparator && !place.parts.empty()) {
    host += "/";
    full += place.drive ? '\\' : '/';
  }
  auto fullName = utf8ToCodePage(codePage_, full);
  if (!fullName) return failure(ERROR_INVALID_NAME, quoted(name) + " leads to a place the machine's code page cannot name");

  if (insideMachineFiles(host)) return failure(ERROR_ACCESS_DENIED, quoted(name) + " is one of the machine's own files");
  if (confineToDrives && (place.drive == 0 || offTheDrives(host)))
    return failure(ERROR_ACCESS_DENIED, quoted(name) + " lies outside the machine's drives, and names are confined to them");

  NameResolution out;
  out.name = ResolvedName{std::move(*fullName), std::move(host), place.drive};
  return out;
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
  if ((!driveGiven || !fromRoot) && !currentDirectory.empty()) current = placeOfHost(currentDirectory);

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
