#include "engine/host_text.h"

#include <system_error>

#include "winsys/text_convert.h"

namespace tarvex {

namespace {

bool equalsAsciiIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string codePageToUtf8(std::uint32_t codePage, std::string_view text) {
  return winsys::codePageToUtf8(codePage, text).value_or(std::string(text));
}

std::string utf8ToCodePage(std::uint32_t codePage, std::string_view text) {
  return winsys::utf8ToCodePage(codePage, text).value_or(std::string(text));
}

std::filesystem::path findIgnoringCase(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || std::filesystem::exists(path, ec)) return path;
  std::filesystem::path resolved = path.root_path();
  for (const auto& part : path.relative_path()) {
    std::filesystem::path candidate = resolved / part;
    if (!std::filesystem::exists(candidate, ec)) {
      const std::filesystem::path base = resolved.empty() ? std::filesystem::path(".") : resolved;
      for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (equalsAsciiIgnoreCase(it->path().filename().string(), part.string())) {
          candidate = resolved / it->path().filename();
          break;
        }
      }
    }
    resolved = candidate;
  }
  return resolved;
}

std::filesystem::path joinScriptPath(const std::filesystem::path& directory, std::string_view utf8Relative) {
  std::string relative(utf8Relative);
  for (char& c : relative)
    if (c == '\\') c = '/';
  // The directory followed by the text, as written: an absolute-looking text
  // does not replace the directory.
  std::string joined = directory.string();
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += relative;
  return findIgnoringCase(std::filesystem::path(joined));
}

}  // namespace tarvex
