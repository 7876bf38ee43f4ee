// Existence tests for resolved names: a local name asks the host (file_find),
// a name on a network drive asks the share, with the same rules: a wildcard
// pattern exists as a file when its first match (in name order) is a file.
#include <algorithm>

#include "fsutil/code_page_case.h"
#include "winsys/file_backend.h"
#include "winsys/file_find.h"
#include "winsys/resolved_name.h"

namespace winsys {

bool existsAsFile(const ResolvedName& name, std::uint32_t codePage) {
  if (!name.remote()) return existsAsFile(name.host, codePage);
  const std::string& path = name.remotePath;
  if (path.ends_with('/')) return false;  // "x\" names no file
  const std::size_t slash = path.rfind('/');
  const std::string last = path.substr(slash + 1);
  if (!fsutil::hasWildcard(last)) {
    FileStatus status;
    return name.files->status(path, status) == ERROR_SUCCESS && !status.folder;
  }
  std::vector<FolderEntry> entries;
  if (name.files->list(slash == 0 ? "/" : path.substr(0, slash), entries) != ERROR_SUCCESS) return false;
  const FolderEntry* first = nullptr;
  for (const FolderEntry& entry : entries) {
    if (!fsutil::wildcardMatch(last, entry.name, codePage)) continue;
    if (!first || fsutil::upperCase(entry.name, codePage) < fsutil::upperCase(first->name, codePage)) first = &entry;
  }
  return first && !first->folder;
}

bool existsAsDirectory(const ResolvedName& name) {
  if (!name.remote()) return existsAsDirectory(name.host);
  FileStatus status;
  return name.files->status(name.remotePath, status) == ERROR_SUCCESS && status.folder;
}

}  // namespace winsys
