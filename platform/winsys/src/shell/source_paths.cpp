/*
 * Turns the text of a shell file operation into the host entries it stands for. expandSource has
 * parsePathText cut the text into a folder and a last part, then either resolves the whole text to
 * one entry or lists the folder and matches its names against the last part. Each entry found goes
 * through describeEntry, which looks at the entry itself and not at a link's target. isRootPath
 * stands apart and takes a path that is already parsed and resolved.
 */
#include "shell/source_paths.h"

#include <algorithm>

#include "fsutil/code_page_case.h"
#include "shell/host_file_ops.h"
#include "winsys/atomic_file.h"

namespace winsys::shell {
namespace {

namespace fs = std::filesystem;

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A backslash is an ordinary character in a POSIX name, so it separates only in Windows paths.
bool isSeparator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

}  // namespace

bool isRootPath(const FileOpEnvironment& environment, const PathText& path, const fs::path& host) {
  std::error_code ec;
  if (fs::equivalent(host, "/", ec)) return true;
  if (!path.windows) return false;
  // Entries are compared, not spellings: from C:\WINDOWS\.. the first two characters give C:\,
  // which is resolved and held against host.
  auto root = environment.resolve(path.text.substr(0, 2) + "\\");
  return root && sameEntry(host, *root);
}

std::string PathText::child(std::string_view name) const {
  std::string out = text;
  if (out.empty() || !isSeparator(out.back(), windows)) out += separator();
  out += name;
  return out;
}

std::optional<PathText> parsePathText(std::string_view text) {
  PathText path;
  if (text.empty()) return std::nullopt;
  if (text.front() == '/') {
    path.windows = false;
  } else if (text.size() >= 2 && text[1] == ':' && isDriveLetter(text[0])) {
    path.windows = true;
  } else {
    return std::nullopt;  // relative: there is no current directory to take it from
  }
  // The shortest form of the root keeps its separator: "/" and "C:\".
  size_t rootLength = path.windows ? 3 : 1;
  std::string cleaned(text);
  // A bare C: becomes the drive's root, with the three characters that rootLength counts on.
  if (path.windows && cleaned.size() == 2) cleaned += '\\';
  while (cleaned.size() > rootLength && isSeparator(cleaned.back(), path.windows)) cleaned.pop_back();
  path.text = cleaned;

  size_t cut = path.windows ? cleaned.find_last_of("\\/") : cleaned.rfind('/');
  if (cut == std::string::npos || cut + 1 >= cleaned.size()) {
    path.folder = cleaned;
    path.last.clear();
  } else {
    path.folder = cleaned.substr(0, cut);
    // Cutting before the separator takes it from a root too: /x leaves an empty folder and C:\x
    // leaves C:, so both get it back.
    if (path.folder.empty()) path.folder = "/";
    if (path.windows && path.folder.size() == 2) path.folder += '\\';
    path.last = cleaned.substr(cut + 1);
  }
  return path;
}

SourceItem describeEntry(const fs::path& host, std::string display, bool measureTree) {
  SourceItem item;
  item.host = host;
  item.display = std::move(display);
  std::error_code ec;
  auto status = fs::symlink_status(host, ec);
  item.link = fs::is_symlink(status);
  item.folder = fs::is_directory(status);
  if (fs::is_regular_file(status)) item.bytes = fs::file_size(host, ec);
  // A link to a folder has `folder` false and is not walked, and the iterator does not enter
  // linked folders further down. A folder holding two files of 10 and 20 bytes ends with items 3
  // and bytes 30.
  if (item.folder && measureTree) {
    for (auto it = fs::recursive_directory_iterator(host, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      ++item.items;
      if (!it->is_symlink(ec) && it->is_regular_file(ec)) item.bytes += it->file_size(ec);
    }
  }
  return item;
}

// A text that is too long or cannot be parsed leaves `group` untouched; later failures leave its
// path and wildcard flag set and its items empty.
std::uint32_t expandSource(const FileOpEnvironment& environment, std::string_view text, bool filesOnly,
                           bool measureTrees, SourceGroup& group) {
  if (text.size() > kMaxWindowsPath && !text.starts_with('/')) return DE_FILENAMETOOLONG;
  auto parsed = parsePathText(text);
  if (!parsed) return DE_INVALIDFILES;
  group.path = *parsed;
  group.items.clear();
  group.wildcard = fsutil::hasWildcard(parsed->last);
  if (fsutil::hasWildcard(parsed->folder)) return DE_INVALIDFILES;

  if (!group.wildcard) {
    auto host = environment.resolve(parsed->text);
    if (!host) return ERROR_PATH_NOT_FOUND;
    std::error_code ec;
    // The link itself is tested, so a link whose target is gone still counts as a source.
    if (!fs::exists(fs::symlink_status(*host, ec))) {
      return fs::is_directory(host->parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    group.items.push_back(describeEntry(*host, parsed->text, measureTrees));
    return ERROR_SUCCESS;
  }

  auto folder = environment.resolve(parsed->folder);
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) return ERROR_PATH_NOT_FOUND;
  auto folderText = parsePathText(parsed->folder);
  if (!folderText) return DE_INVALIDFILES;

  std::vector<std::pair<std::string, fs::path>> matches;
  for (const auto& entry : fs::directory_iterator(*folder, ec)) {
    std::string name = entry.path().filename().string();
    // Leftovers of an interrupted copy are not the user's files.
    if (isAtomicTempName(name)) continue;
    if (!fsutil::wildcardMatch(parsed->last, name, environment.codePage)) continue;
    // A link to a folder is not a directory by this status, so it stays in the list.
    if (filesOnly && fs::is_directory(entry.symlink_status(ec))) continue;
    matches.emplace_back(name, entry.path());
  }
  if (ec) return win32ErrorFromErrno(ec.value());
  // Directory order is arbitrary on the host; the shell works in name order.
  std::sort(matches.begin(), matches.end(), [&](const auto& a, const auto& b) {
    return fsutil::upperCase(a.first, environment.codePage) < fsutil::upperCase(b.first, environment.codePage);
  });
  for (const auto& [name, host] : matches) group.items.push_back(describeEntry(host, folderText->child(name), measureTrees));
  return ERROR_SUCCESS;
}

}  // namespace winsys::shell
