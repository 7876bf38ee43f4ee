// The host-level steps of the shell file operation, each returning a Win32
// code: copy one file into place atomically, copy a symbolic link (when a
// link is moved), move by rename, remove a tree.
#pragma once

#include <cstdint>
#include <filesystem>

#include "winsys/errors.h"

namespace winsys::shell {

inline constexpr Win32Error kErrorNotSameDevice = 17;

// Copies the content of `source` (what a symbolic link points to) to
// `target`, keeping the source's permissions (without set-id bits) and
// times. The target appears whole or not at all: a new target is written
// as a file without a name that is linked into place when complete; an
// existing one is replaced by renaming a temporary file over it, and a
// read-only target is refused with ERROR_ACCESS_DENIED. `targetMayExist`
// false (the caller just saw no target) takes the first way directly.
// `bytesCopied` grows by the bytes of a finished copy.
Win32Error copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::uint64_t& bytesCopied, bool targetMayExist = true);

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
