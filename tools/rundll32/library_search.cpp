/*
 * Resolves a library name to a file on the host. A name with a slash or backslash is translated by
 * the machine and checked once; a bare name is tried through findIn in each folder in turn, and
 * the first hit wins. The folders tried are recorded along the way, so a failed search can be
 * explained.
 */
#include "library_search.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "winsys/machine.h"
#include "winsys/privileges.h"

namespace rundll32 {
namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The exact spelling wins over other matches and saves a scan. Otherwise the first match in
// directory order is taken, and that order is unspecified. A folder that cannot be read simply
// yields nothing.
std::optional<std::filesystem::path> findIn(const std::filesystem::path& folder, std::string_view name) {
  std::error_code ec;
  const auto exact = folder / std::string(name);
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && sameNameIgnoringCase(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

}  // namespace

LibrarySearch findLibrary(const winsys::Machine& machine, std::string_view name) {
  LibrarySearch search;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    // A path: a Windows path on the machine's drives or a host path.
    if (auto host = machine.hostPath(name); host && std::filesystem::is_regular_file(*host)) search.found = *host;
    // searched stays empty for a path, so the caller's error message lists no folders.
    return search;
  }
  std::vector<std::filesystem::path> folders{winsys::toolsDirectory()};
  if (auto system = machine.hostPath(machine.systemDirectory())) folders.push_back(*system);
  // The current folder is the caller's choice: a program with raised
  // privileges does not look there.
  std::error_code ec;
  if (!winsys::runsWithRaisedPrivileges()) folders.push_back(std::filesystem::current_path(ec));
  for (const auto& folder : folders) {
    search.searched.push_back(folder);
    if (auto found = findIn(folder, name)) {
      search.found = *found;
      return search;
    }
  }
  return search;
}

}  // namespace rundll32
