/*
 * Cuts file names by one backward search each; the results are views into the caller's text, which
 * must outlive them.
 */
#include "commands/file_name_parts.h"

namespace tarvex {
namespace {

constexpr std::string_view kSeparators = "\\/:";

}  // namespace

std::string_view fileDirectoryPart(std::string_view name) {
  const std::size_t last = name.find_last_of(kSeparators);
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
}

std::string_view fileExtension(std::string_view name) {
  const std::size_t last = name.find_last_of(".\\/:");
  // In C:\v1.2\setup the last hit is a backslash, so the folder's dot doesn't count.
  if (last == std::string_view::npos || name[last] != '.') return {};
  return name.substr(last);
}

}  // namespace tarvex
