// The host-level steps of the shell file operation, each returning a Win32
// code: copy one file into place atomically, copy a symbolic link, move by
// rename, remove a tree.
#pragma once

#include <cstdint>
#include <filesystem>

#include "winsys/errors.h"

namespace winsys::shell {

inline constexpr Win32Error kErrorNotSameDevice = 17;

// Copies `source` to `target` through a temporary file beside the target,
// keeping the source's permissions (without set-id bits) and times. An
// existing target is replaced only when the copy is complete; a read-only
// target is refused with ERROR_ACCESS_DENIED. `bytesCopied` grows as data
// is written.
Win32Error copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::uint64_t& bytesCopied);

// Recreates a symbolic link (not what it points to) at `target`.
Win32Error copySymlink(const std::filesystem::path& source, const std::filesystem::path& target);

// rename(2); kErrorNotSameDevice when the two lie on different file systems.
// A read-only target file is refused as Windows refuses to replace it.
Win32Error renameEntry(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates a folder with the permissions of `like` (or 0755 less umask).
Win32Error makeFolder(const std::filesystem::path& folder, const std::filesystem::path* like);

// Copies the modification and access times of `source` onto `target`
// (not following links).
void copyTimes(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes a file, link or folder tree.
Win32Error removeEntry(const std::filesystem::path& path);

// True when `inner` is `outer` or lies below it (after resolving both).
bool isSameOrBelow(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Same file or folder on the host.
bool sameEntry(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace winsys::shell
