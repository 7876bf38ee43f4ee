// The system's file search (FindFirstFile) and the existence tests built on
// it, over host paths. The last part of a pattern may hold the wildcards *
// and ?, matched as the shell matches them (case-insensitive, "*.*" matches
// every name). Entries come in the order of their names compared without
// regard to case, as the NT file system lists them, so "the first entry"
// is the same on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winsys {

struct FoundFile {
  std::filesystem::path hostPath;
  bool isDirectory = false;
};

// The first entry that matches `pattern`; nothing when none does or the
// folder cannot be read. A pattern without wildcards names one entry.
std::optional<FoundFile> findFirstFile(const std::filesystem::path& pattern, std::uint32_t codePage);

// Every entry that matches `pattern`, in the order above; nothing when none
// does or the folder cannot be read. A pattern without wildcards names one
// entry.
std::vector<FoundFile> findFiles(const std::filesystem::path& pattern, std::uint32_t codePage);

// The first entry found is not a directory: a wildcard pattern exists when
// its first match is a file, and a directory's name does not exist as a file.
bool existsAsFile(const std::filesystem::path& pattern, std::uint32_t codePage);

// The entry's attributes can be read and carry the directory bit (a link to
// a directory counts, as a junction does). No wildcards.
bool existsAsDirectory(const std::filesystem::path& path);

struct ResolvedName;
// The same for a name the machine resolved, which may lie on a network
// drive's share (then asked of the share's back end); a local name is the
// host path's answer above.
bool existsAsFile(const ResolvedName& name, std::uint32_t codePage);
bool existsAsDirectory(const ResolvedName& name);

}  // namespace winsys
