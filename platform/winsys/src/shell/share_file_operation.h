// The shell file operation when a network drive takes part: every source
// and destination is reached through its file back end (the host's files or
// a share), so a copy or move runs between a local and a network drive in
// either direction, or within a share. The host-only operation
// (file_operation.cpp) keeps everything host files alone can do (links,
// unnamed files, permissions and times); this one keeps the shell's rules:
// wildcards in name order, folders with their contents, the questions of
// the flags, the first error stops, a drive's root is never moved or
// deleted, the machine's files are never written over. A network drive has
// no recycle bin, as on Windows: FOF_ALLOWUNDO deletes its files for good.
#pragma once

#include <vector>

#include "winsys/shell_fileop.h"

namespace winsys::shell {

// True when one of the operation's names lies on a network drive (only
// known with the machine's resolver).
bool involvesNetworkDrive(const FileOpEnvironment& environment, const ShellFileOperation& operation);

FileOpResult runShareFileOperation(const FileOpEnvironment& environment, const ShellFileOperation& operation,
                                   FileOpUi* ui);

}  // namespace winsys::shell
