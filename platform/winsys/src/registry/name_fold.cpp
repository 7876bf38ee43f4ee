#include "registry/name_fold.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <string>

#include "winsys/text_convert.h"

namespace winsys::registry_detail {

NameFolder::NameFolder(std::uint32_t codePage) {
  for (int byte = 0; byte < 256; ++byte) {
    upper_[byte] = static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  // The bytes above ASCII: through Unicode and back, so every code page gets
  // the upper case its own letters have (as NT compares names in Unicode).
  const std::string charset = "CP" + std::to_string(codePage);
  TextConverter toWide(charset, "UTF-32LE");
  TextConverter fromWide("UTF-32LE", charset);
  if (!toWide.ok() || !fromWide.ok()) return;
  // Without the C.UTF-8 locale only ASCII letters fold.
  locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  for (int byte = 0x80; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    bool incomplete = false;
    const auto wide = toWide.convert(std::string_view(&in, 1), &incomplete);
    if (!wide || wide->size() != 4) {
      leadByte_[byte] = incomplete;
      continue;
    }
    if (!unicode) continue;
    std::uint32_t code;
    std::memcpy(&code, wide->data(), 4);  // UTF-32LE on a little-endian host
    auto upperCode = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(code), unicode));
    if (upperCode == code) continue;
    char upperWide[4];
    std::memcpy(upperWide, &upperCode, 4);
    const auto back = fromWide.convert(std::string_view(upperWide, 4));
    if (back && back->size() == 1) upper_[byte] = static_cast<unsigned char>((*back)[0]);
  }
  if (unicode) freelocale(unicode);
}

std::string NameFolder::fold(std::string_view name) const {
  std::string folded(name);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    auto byte = static_cast<unsigned char>(folded[i]);
    if (leadByte_[byte]) {
      ++i;  // the trail byte stays as it is
      continue;
    }
    folded[i] = static_cast<char>(upper_[byte]);
  }
  return folded;
}

std::size_t NameFolder::length(std::string_view name) const {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (leadByte_[static_cast<unsigned char>(name[i])]) ++i;
    ++characters;
  }
  return characters;
}

}  // namespace winsys::registry_detail
