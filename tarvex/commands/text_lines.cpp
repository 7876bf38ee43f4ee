#include "commands/text_lines.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/tf_tarvex.h"
#include "winsys/atomic_file.h"

namespace tarvex {

StringList splitTextLines(std::string_view bytes) {
  StringList lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(bytes.substr(start, i - start));
      i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

winsys::Win32Error readTextLines(const TF_Tarvex& form, std::string_view fileName, StringList& lines) {
  lines.clear();
  const auto path = form.HostPathOf(fileName);
  if (!path) return winsys::ERROR_PATH_NOT_FOUND;
  std::string bytes;
  if (const auto error = winsys::readWholeFile(*path, bytes); error != winsys::ERROR_SUCCESS) return error;
  lines = splitTextLines(bytes);
  return winsys::ERROR_SUCCESS;
}

winsys::Win32Error checkTextFileReadable(const TF_Tarvex& form, std::string_view fileName) {
  const auto path = form.HostPathOf(fileName);
  if (!path) return winsys::ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  if (std::filesystem::is_directory(*path, ec)) return winsys::ERROR_ACCESS_DENIED;
  errno = 0;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return errno != 0 ? winsys::win32ErrorFromErrno(errno) : winsys::ERROR_ACCESS_DENIED;
  return winsys::ERROR_SUCCESS;
}

}  // namespace tarvex
