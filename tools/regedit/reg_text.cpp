/*
 * Converts text between character sets through iconv, with one open descriptor per TextConverter
 * that serves many calls. A pair iconv does not know leaves cd_ null, and every convert then
 * returns nullopt.
 */
#include "reg_text.h"

#include <iconv.h>

#include <cerrno>

namespace regfile {

std::string codePageCharset(std::uint32_t codePage) { return "CP" + std::to_string(codePage); }

TextConverter::TextConverter(const std::string& from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  cd_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

TextConverter::~TextConverter() {
  if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

std::optional<std::string> TextConverter::convert(std::string_view text) {
  if (!cd_) return std::nullopt;
  auto cd = static_cast<iconv_t>(cd_);
  // Puts the descriptor back in its initial state, so a call that failed midway cannot affect this
  // one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    // E2BIG only means that the 4096-byte buffer is full, so the loop goes on; invalid or cut-off
    // input drops the partial result.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
  }
  return out;
}

std::optional<std::string> convertText(std::string_view text, const std::string& from, const std::string& to) {
  TextConverter converter(from, to);
  return converter.convert(text);
}

}  // namespace regfile
