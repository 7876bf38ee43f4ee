#include "registry/name_fold.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace winsys::registry_detail {

namespace {

// One iconv conversion of a short buffer; false when it does not convert.
// `incomplete` tells that the input is the start of a longer character.
bool convert(iconv_t cd, const char* in, std::size_t inSize, char* out, std::size_t* outSize,
             bool* incomplete = nullptr) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in);
  std::size_t inLeft = inSize;
  char* outPtr = out;
  std::size_t outLeft = *outSize;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
    if (incomplete) *incomplete = errno == EINVAL;
    return false;
  }
  *outSize = *outSize - outLeft;
  return true;
}

}  // namespace

NameFolder::NameFolder(std::uint32_t codePage) {
  for (int byte = 0; byte < 256; ++byte) {
    upper_[byte] = static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  // The bytes above ASCII: through Unicode and back, so every code page gets
  // the upper case its own letters have (as NT compares names in Unicode).
  std::string charset = "CP" + std::to_string(codePage);
  iconv_t toWide = iconv_open("UTF-32LE", charset.c_str());
  if (toWide == reinterpret_cast<iconv_t>(-1)) return;
  iconv_t fromWide = iconv_open(charset.c_str(), "UTF-32LE");
  if (fromWide == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(toWide);
    return;
  }
  // Without the C.UTF-8 locale only ASCII letters fold.
  locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  for (int byte = 0x80; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    char wide[8];
    std::size_t wideSize = sizeof wide;
    bool incomplete = false;
    if (!convert(toWide, &in, 1, wide, &wideSize, &incomplete) || wideSize != 4) {
      leadByte_[byte] = incomplete;
      continue;
    }
    if (!unicode) continue;
    std::uint32_t code;
    std::memcpy(&code, wide, 4);  // UTF-32LE on a little-endian host
    auto upperCode = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(code), unicode));
    if (upperCode == code) continue;
    std::memcpy(wide, &upperCode, 4);
    char back[8];
    std::size_t backSize = sizeof back;
    if (convert(fromWide, wide, 4, back, &backSize) && backSize == 1) {
      upper_[byte] = static_cast<unsigned char>(back[0]);
    }
  }
  if (unicode) freelocale(unicode);
  iconv_close(fromWide);
  iconv_close(toWide);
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

}  // namespace winsys::registry_detail
