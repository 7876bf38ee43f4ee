/*
 * Looks up host files by a path whose last component may hold wildcards. A plain name is answered
 * by a single status query, while a pattern scans its parent folder and compares each name through
 * the code page rules of fsutil. Upper-cased names serve as sort keys, so results do not depend on
 * the order in which the host lists a folder. The file test builds on the first match, and the
 * list search hands plain names back to the single lookup.
 */
#include "winsys/file_find.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "fsutil/code_page_case.h"

namespace winsys {

namespace fs = std::filesystem;

std::optional<FoundFile> findFirstFile(const fs::path& pattern, std::uint32_t codePage) {
  const std::string last = pattern.filename().string();
  // A path ending in a slash has an empty last component and so finds nothing.
  if (last.empty()) return std::nullopt;
  std::error_code ec;
  if (!fsutil::hasWildcard(last)) {
    // Status follows links, so a link with a missing target counts as not found.
    const auto status = fs::status(pattern, ec);
    if (ec || !fs::exists(status)) return std::nullopt;
    return FoundFile{pattern, fs::is_directory(status)};
  }
  std::optional<FoundFile> first;
  std::string firstKey;
  fs::directory_iterator it(pattern.parent_path(), ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string name = it->path().filename().string();
    if (!fsutil::wildcardMatch(last, name, codePage)) continue;
    std::string key = fsutil::upperCase(name, codePage);
    // Keeps the smallest key seen so far: with "b.txt" then "A.txt", the key "A.TXT" replaces
    // "B.TXT". On equal keys, such as "a.txt" and "A.TXT", the one listed earlier stays.
    if (first && key >= firstKey) continue;
    std::error_code statusError;
    const bool directory = it->is_directory(statusError);
    // An entry whose type cannot be read is still reported, as a file.
    first = FoundFile{it->path(), directory && !statusError};
    firstKey = std::move(key);
  }
  return first;
}

std::vector<FoundFile> findFiles(const fs::path& pattern, std::uint32_t codePage) {
  const std::string last = pattern.filename().string();
  if (!fsutil::hasWildcard(last)) {
    auto one = findFirstFile(pattern, codePage);
    return one ? std::vector<FoundFile>{std::move(*one)} : std::vector<FoundFile>{};
  }
  std::vector<std::pair<std::string, FoundFile>> keyed;
  std::error_code ec;
  fs::directory_iterator it(pattern.parent_path(), ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    const std::string name = it->path().filename().string();
    if (!fsutil::wildcardMatch(last, name, codePage)) continue;
    std::error_code statusError;
    const bool directory = it->is_directory(statusError);
    keyed.emplace_back(fsutil::upperCase(name, codePage), FoundFile{it->path(), directory && !statusError});
  }
  // Compares keys alone; names that differ just in case have equal keys and come out in no fixed
  // order.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FoundFile> found;
  found.reserve(keyed.size());
  for (auto& entry : keyed) found.push_back(std::move(entry.second));
  return found;
}

bool existsAsFile(const fs::path& pattern, std::uint32_t codePage) {
  const auto found = findFirstFile(pattern, codePage);
  // The first match alone decides: if it is a folder the answer is false, even when a later match
  // is a file.
  return found && !found->isDirectory;
}

bool existsAsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace winsys
