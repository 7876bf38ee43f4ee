/*
 * Passes both conversions to winsys and turns its empty result into a copy of the input, so
 * callers need no error path.
 */
#include "engine/host_text.h"

#include "winsys/text_convert.h"

namespace tarvex {

std::string codePageToUtf8(std::uint32_t codePage, std::string_view text) {
  return winsys::codePageToUtf8(codePage, text).value_or(std::string(text));
}

std::string utf8ToCodePage(std::uint32_t codePage, std::string_view text) {
  return winsys::utf8ToCodePage(codePage, text).value_or(std::string(text));
}

}  // namespace tarvex
