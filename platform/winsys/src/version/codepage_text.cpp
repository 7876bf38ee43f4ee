// UTF-16 to a Windows code page through iconv. A character that the code page
// lacks becomes '?', as the system's conversion gives its default character.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "winsys/version_info.h"

namespace winsys {
namespace {

class Converter {
 public:
  explicit Converter(const std::string& to) : handle_(iconv_open(to.c_str(), "UTF-16LE")) {}
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

std::string iconvName(std::uint32_t codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
  }
}

}  // namespace

std::string utf16ToCodePage(std::u16string_view text, std::uint32_t codePage) {
  std::string bytesIn;
  bytesIn.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytesIn.push_back(static_cast<char>(c & 0xFF));
    bytesIn.push_back(static_cast<char>(c >> 8));
  }
  Converter converter(iconvName(codePage));
  if (!converter.ok()) {
    // Unknown code page: keep ASCII, mark everything else.
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
  std::string out;
  char* in = bytesIn.data();
  std::size_t inLeft = bytesIn.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (no such character) or EINVAL (a lone surrogate at the end):
    // one '?' for the character, then go on behind it.
    out.push_back('?');
    std::size_t skip = 2;
    if (inLeft >= 4) {
      const unsigned high = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
      const unsigned low = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
      if (high >= 0xD800 && high < 0xDC00 && low >= 0xDC00 && low < 0xE000) skip = 4;
    }
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace winsys
