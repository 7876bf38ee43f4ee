/*
 * Converts text between encodings with iconv, whole strings at a time. The four directional
 * helpers turn the code page number into an iconv name and differ just in which side it stands on.
 * They share one conversion loop, which returns either the complete result or nothing.
 */
#include "fsutil/code_page_text.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace winsys::fsutil {

std::string iconvCodePageName(std::uint32_t codePage) {
  // These numbers need names that do not follow the "CP" plus number form used below.
  if (codePage == 65001) return "UTF-8";
  if (codePage == 20127) return "ASCII";
  if (codePage == 28591) return "ISO-8859-1";
  return "CP" + std::to_string(codePage);
}

std::optional<std::string> convertText(std::string_view text, const std::string& from, const std::string& to) {
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // Room for four output bytes per input byte, so one pass is normally enough; the loop covers the
  // rest.
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool ok = true;
  // Empty text skips the loop and gives an empty string, yet an unknown encoding has already
  // returned nothing above.
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Appended before the error check, because iconv may have produced output before it stopped.
    out.append(buffer.data(), buffer.size() - outLeft);
    // E2BIG just means the buffer is full: iconv has advanced in and inLeft, so the next round
    // continues from there. Other errors, such as an invalid or cut-off sequence, end the
    // conversion.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> codePageToUtf8(std::string_view text, std::uint32_t codePage) {
  return convertText(text, iconvCodePageName(codePage), "UTF-8");
}
std::optional<std::string> utf8ToCodePage(std::string_view text, std::uint32_t codePage) {
  return convertText(text, "UTF-8", iconvCodePageName(codePage));
}
std::optional<std::string> codePageToUtf16le(std::string_view text, std::uint32_t codePage) {
  return convertText(text, iconvCodePageName(codePage), "UTF-16LE");
}
std::optional<std::string> utf16leToCodePage(std::string_view text, std::uint32_t codePage) {
  return convertText(text, "UTF-16LE", iconvCodePageName(codePage));
}

}  // namespace winsys::fsutil
