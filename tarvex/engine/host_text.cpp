#include "engine/host_text.h"

#include <iconv.h>

#include <cerrno>
#include <system_error>

namespace tarvex {

namespace {

std::string iconvName(std::uint32_t codePage) { return "CP" + std::to_string(codePage); }

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::optional<std::string> convert(const std::string& to, const std::string& from, std::string_view text) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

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
  if (isAscii(text)) return std::string(text);
  return convert("UTF-8", iconvName(codePage), text).value_or(std::string(text));
}

std::string utf8ToCodePage(std::uint32_t codePage, std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return convert(iconvName(codePage), "UTF-8", text).value_or(std::string(text));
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
