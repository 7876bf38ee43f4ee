#include "machine/path_resolver.h"

#include <cctype>
#include <system_error>

#include "machine/codepage.h"

namespace winsys::machine {
namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Windows drops trailing dots and blanks of a name ("file." is "file").
std::string_view windowsComponent(std::string_view name) {
  if (name == "." || name == "..") return name;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

// The components of a path after "." and ".." are applied; `ups` counts the
// ".." that climbed above the path's start.
struct Components {
  std::size_t ups = 0;
  std::vector<std::string> parts;
};

Components splitComponents(std::string_view path) {
  Components out;
  std::vector<std::string>& parts = out.parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    std::string_view part = windowsComponent(path.substr(pos, end - pos));
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
      else
        ++out.ups;
    } else {
      parts.emplace_back(part);
    }
    pos = end + 1;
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

}  // namespace

fs::path absoluteDriveFolder(const fs::path& folder, const fs::path& machineDir) {
  if (folder.empty()) return {};
  return folder.is_absolute() ? folder : machineDir / folder;
}

PathResolver::PathResolver(std::vector<Drive> drives, fs::path machineDir, std::uint32_t codePage)
    : drives_(std::move(drives)), machineDir_(std::move(machineDir)), codePage_(codePage) {}

const Drive* PathResolver::findDrive(char letter) const {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& drive : drives_)
    if (drive.letter == upper) return &drive;
  return nullptr;
}

std::optional<fs::path> PathResolver::driveRoot(char letter) const {
  const Drive* drive = findDrive(letter);
  if (!drive || drive->hostPath.empty()) return std::nullopt;
  return absoluteDriveFolder(drive->hostPath, machineDir_);
}

std::optional<fs::path> PathResolver::walk(fs::path base, std::string_view relativeUtf8) const {
  bool existing = true;
  // Below a drive's root ".." stops at the root, as it does on Windows.
  for (const std::string& part : splitComponents(relativeUtf8).parts) {
    if (existing) {
      auto found = findEntry(base, part);
      if (found) {
        base /= *found;
        continue;
      }
      existing = false;
    }
    base /= part;
  }
  return base;
}

std::optional<fs::path> PathResolver::hostPath(std::string_view windowsText) const {
  auto utf8 = codePageToUtf8(codePage_, windowsText);
  if (!utf8 || utf8->empty()) return std::nullopt;
  std::string_view path = *utf8;

  if (path.front() == '/' && !(path.size() > 1 && path[1] == '/')) return fs::path(std::string(path));
  if (path.size() > 1 && isSeparator(path[0]) && isSeparator(path[1])) return std::nullopt;  // UNC

  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    auto root = driveRoot(path[0]);
    if (!root) return std::nullopt;
    return walk(*root, path.substr(2));
  }

  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  auto cwdWindows = windowsPath(cwd);
  if (isSeparator(path.front())) {
    // Rooted on the current drive.
    auto root = driveRoot(cwdWindows ? (*cwdWindows)[0] : 'C');
    if (!root) return std::nullopt;
    return walk(*root, path);
  }
  if (cwdWindows) {
    // On a drive: the current directory's Windows path and the relative one
    // make an absolute path, so ".." stops at the drive's root.
    auto cwdUtf8 = codePageToUtf8(codePage_, *cwdWindows);
    if (!cwdUtf8) return std::nullopt;
    auto root = driveRoot((*cwdWindows)[0]);
    if (!root) return std::nullopt;
    return walk(*root, cwdUtf8->substr(2) + "\\" + std::string(path));
  }
  // Elsewhere on the host, ".." climbs the host's folders.
  Components relative = splitComponents(path);
  for (std::size_t i = 0; i < relative.ups; ++i) cwd = cwd.parent_path();
  std::string rest;
  for (const auto& part : relative.parts) rest += part + "\\";
  return walk(cwd, rest);
}

std::optional<std::string> PathResolver::windowsPath(const fs::path& hostPath) const {
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::absolute(hostPath, ec), ec);
  if (ec) return std::nullopt;
  const Drive* bestDrive = nullptr;
  fs::path bestRelative;
  std::size_t bestLength = 0;
  for (const auto& drive : drives_) {
    if (drive.hostPath.empty()) continue;
    fs::path root = fs::weakly_canonical(absoluteDriveFolder(drive.hostPath, machineDir_), ec);
    if (ec) continue;
    fs::path relative = target.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") continue;
    std::size_t length = root.native().size();
    if (!bestDrive || length > bestLength) {
      bestDrive = &drive;
      bestRelative = relative;
      bestLength = length;
    }
  }
  if (!bestDrive) return std::nullopt;
  std::string out = std::string(1, bestDrive->letter) + ":\\";
  bool first = true;
  for (const auto& part : bestRelative) {
    if (part == ".") continue;
    if (!first) out += '\\';
    out += part.string();
    first = false;
  }
  return utf8ToCodePage(codePage_, out);
}

}  // namespace winsys::machine
