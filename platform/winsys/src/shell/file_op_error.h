// The error window of a file operation, shared by the host files' and the
// shares' runs so that both say a failure the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "winsys/shell_fileop.h"

namespace winsys::shell {

// "Cannot copy NAME: reason" under the caption of the operation's kind.
inline void showFileOpError(FileOpUi& ui, std::uint32_t function, std::uint32_t code, std::string_view name) {
  static const char* const kCaptions[] = {"", "Error Moving File or Folder", "Error Copying File or Folder",
                                           "Error Deleting File or Folder", "Error Renaming File or Folder"};
  static const char* const kVerbs[] = {"", "move", "copy", "delete", "rename"};
  const std::uint32_t f = function >= FO_MOVE && function <= FO_RENAME ? function : FO_COPY;
  ui.showError(kCaptions[f], std::string("Cannot ") + kVerbs[f] + (name.empty() ? "" : " " + std::string(name)) +
                                 ": " + fileOpErrorText(code));
}

}  // namespace winsys::shell
