/*
 * Resolves an INCLUDE name to an existing regular file. Empty and non-relative names are refused
 * first; the rest is converted to UTF-8 once and walked part by part from each folder in the order
 * given, and the first folder that yields a file wins. The result carries either the file or the
 * problem, not both.
 */
#include "check/include_finder.h"

#include <system_error>

#include "engine/host_text.h"

namespace tarvex::check {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Only a to z are folded, independent of the locale; the bytes of other UTF-8 characters must
// match exactly.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The entry of `folder` called `part`: exactly that name when it exists,
// else the first entry whose name matches without regard to case; the name
// as given when none does (the walk then finds nothing).
std::filesystem::path entryOf(const std::filesystem::path& folder, const std::string& part) {
  std::error_code ec;
  const std::filesystem::path exact = folder / part;
  if (std::filesystem::exists(exact, ec)) return exact;
  // The error_code overloads keep an unreadable folder from throwing; the loop just ends.
  // Directory order is unspecified, so if "A.inc" and "a.INC" both exist and "a.inc" is asked for,
  // either may be returned.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (sameIgnoringAsciiCase(it->path().filename().string(), part)) return it->path();
  }
  return exact;
}

// Splits at both kinds of separator, so "Sub\..\a.inc" enters Sub, returns to its parent and looks
// up a.inc there. Empty parts and "." leave the place unchanged.
std::optional<std::filesystem::path> walk(const std::filesystem::path& folder, const std::string& utf8Name) {
  std::filesystem::path place = folder;
  std::size_t start = 0;
  // With <=, a name ending in a separator gets one last pass with an empty part, which is skipped;
  // substr accepts a start equal to the size.
  while (start <= utf8Name.size()) {
    std::size_t end = start;
    while (end < utf8Name.size() && !isSeparator(utf8Name[end])) ++end;
    const std::string part = utf8Name.substr(start, end - start);
    if (part == "..")
      place = place.parent_path();
    else if (!part.empty() && part != ".")
      place = entryOf(place, part);
    start = end + 1;
  }
  std::error_code ec;
  // A folder of that name does not count as found, so the search goes on to the next folder.
  if (std::filesystem::is_regular_file(place, ec)) return place;
  return std::nullopt;
}

}  // namespace

IncludeLookup findIncludeFile(const std::vector<std::filesystem::path>& folders, std::string_view name,
                              std::uint32_t codePage) {
  IncludeLookup lookup;
  const std::string quoted = "'" + std::string(name) + "'";
  if (name.empty()) {
    lookup.problem = "INCLUDE: an empty name";
    return lookup;
  }
  // front() relies on the empty name having been returned above.
  if (isSeparator(name.front()) || isDrivePath(name)) {
    lookup.problem = "INCLUDE: " + quoted + " is not a relative name";
    return lookup;
  }
  // Conversion has to come before the splitting: in double-byte code pages such as 932 the second
  // byte of a character can equal a backslash and would be taken for a separator.
  const std::string utf8Name = codePageToUtf8(codePage, name);
  for (const std::filesystem::path& folder : folders) {
    if (auto file = walk(folder, utf8Name)) {
      lookup.file = std::move(file);
      return lookup;
    }
  }
  lookup.problem = "INCLUDE: " + quoted + " is neither beside the program nor beside the script";
  return lookup;
}

}  // namespace tarvex::check
