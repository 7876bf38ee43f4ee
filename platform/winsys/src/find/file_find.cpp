#include "winsys/file_find.h"

#include <system_error>

#include "fsutil/code_page_case.h"

namespace winsys {

namespace fs = std::filesystem;

std::optional<FoundFile> findFirstFile(const fs::path& pattern, std::uint32_t codePage) {
  const std::string last = pattern.filename().string();
  if (last.empty()) return std::nullopt;
  std::error_code ec;
  if (!fsutil::hasWildcard(last)) {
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
    if (first && key >= firstKey) continue;
    std::error_code statusError;
    const bool directory = it->is_directory(statusError);
    first = FoundFile{it->path(), directory && !statusError};
    firstKey = std::move(key);
  }
  return first;
}

bool existsAsFile(const fs::path& pattern, std::uint32_t codePage) {
  const auto found = findFirstFile(pattern, codePage);
  return found && !found->isDirectory;
}

bool existsAsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace winsys
