// The layout a machine shared by several host accounts had to have before
// accounts were a boundary: every folder and file of the tree writable by
// everyone. Tests of shared machines make it to show what such a layout
// still lets a plain account do, and what it no longer does.
#pragma once

#include <filesystem>

namespace halvane::test {

inline void openToEveryone(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::permissions(root, fs::perms::all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    const fs::perms add = entry.is_directory() ? fs::perms::all
                                               : fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::group_write |
                                                     fs::perms::others_read | fs::perms::others_write;
    fs::permissions(entry.path(), add, fs::perm_options::add);
  }
}

}  // namespace halvane::test
