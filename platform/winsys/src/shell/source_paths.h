// Source and destination texts of the shell file operation: a Windows path
// (C:\Tools\*.dll) or a POSIX absolute path, split into its folder and its
// last part, and expanded into the items it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/shell_fileop.h"

namespace winsys::shell {

struct PathText {
  std::string text;    // as given, trailing separators removed (not from a root)
  bool windows = true; // false: a POSIX absolute path
  std::string folder;  // up to the last separator, without it ("C:" for "C:\x")
  std::string last;    // after the last separator

  char separator() const { return windows ? '\\' : '/'; }
  // The display name of a child of this path's folder.
  std::string child(std::string_view name) const;
};

// Nothing for an empty or relative path.
std::optional<PathText> parsePathText(std::string_view text);

// One file, folder or link the operation works on, with what lies below it.
struct SourceItem {
  std::filesystem::path host;
  std::string display;
  bool folder = false;
  bool link = false;
  std::uint64_t items = 1;  // itself and everything below
  std::uint64_t bytes = 0;  // file content, itself and below
};

struct SourceGroup {
  PathText path;
  bool wildcard = false;
  std::vector<SourceItem> items;
};

// Expands one source text; `measureTrees` counts what lies below folders
// (for the progress display; without it a folder counts as one item).
// Returns ERROR_SUCCESS or the code that stops the
// operation: DE_INVALIDFILES, DE_FILENAMETOOLONG, ERROR_PATH_NOT_FOUND,
// ERROR_FILE_NOT_FOUND. A wildcard that matches nothing is an empty group.
std::uint32_t expandSource(const FileOpEnvironment& environment, std::string_view text, bool filesOnly,
                           bool measureTrees, SourceGroup& group);

// Folder and size figures of a host entry, not following links.
SourceItem describeEntry(const std::filesystem::path& host, std::string display, bool measureTree);

// True when the text names a drive root (C:\, C:\WINDOWS\..) or the host's /.
bool isRootPath(const FileOpEnvironment& environment, const PathText& path, const std::filesystem::path& host);

inline constexpr std::size_t kMaxWindowsPath = 259;  // MAX_PATH less the final zero

}  // namespace winsys::shell
