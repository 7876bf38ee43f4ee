// UTF-16 to a Windows code page. A character that the code page lacks
// becomes '?', as the system's conversion gives its default character.
#include <string>

#include "winsys/text_convert.h"
#include "winsys/version_info.h"

namespace winsys {

std::string utf16ToCodePage(std::u16string_view text, std::uint32_t codePage) {
  std::string bytesIn;
  bytesIn.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytesIn.push_back(static_cast<char>(c & 0xFF));
    bytesIn.push_back(static_cast<char>(c >> 8));
  }
  TextConverter converter("UTF-16LE", iconvCharsetName(codePage));
  if (auto converted = converter.convertWithSubstitute(bytesIn, '?', 2)) return *converted;
  // Unknown code page: keep ASCII, mark everything else.
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace winsys
