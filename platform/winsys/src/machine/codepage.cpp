#include "machine/codepage.h"
#include "winsys/machine.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace winsys::machine {
namespace {

// An iconv descriptor that closes itself.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> convert(std::string_view text) {
    if (!ok()) return std::nullopt;
    std::string out;
    std::vector<char> input(text.begin(), text.end());
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return out;
  }

 private:
  iconv_t cd_;
};

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Decodes UTF-8 into code points; invalid bytes stand for themselves so that
// names which are not UTF-8 still compare byte for byte.
std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool valid = extra >= 0;
    if (valid) {
      for (int k = 1; k <= extra; ++k) {
        if (i + static_cast<std::size_t>(k) >= text.size()) {
          valid = false;
          break;
        }
        unsigned char t = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((t & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (t & 0x3F);
      }
    }
    if (!valid) {
      out.push_back(0xDC00 + c);  // a lone byte, kept distinct from real characters
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Upper-case mapping of the letters the Windows code pages carry: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t foldCase(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs: even upper, odd lower, except the ranges 0x139-0x148 and
    // 0x179-0x17E where odd is upper.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 32;                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

}  // namespace

std::string iconvName(std::uint32_t codePage) { return "CP" + std::to_string(codePage); }

bool isSupportedCodePage(std::uint32_t codePage) {
  Converter to(iconvName(codePage), "UTF-8");
  Converter from("UTF-8", iconvName(codePage));
  return to.ok() && from.ok();
}

std::optional<std::string> codePageToUtf8(std::uint32_t codePage, std::string_view text) {
  if (isAscii(text)) return std::string(text);
  Converter converter("UTF-8", iconvName(codePage));
  return converter.convert(text);
}

std::optional<std::string> utf8ToCodePage(std::uint32_t codePage, std::string_view text) {
  if (isAscii(text)) return std::string(text);
  Converter converter(iconvName(codePage), "UTF-8");
  return converter.convert(text);
}

bool equalsIgnoreCaseUtf8(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (foldCase(static_cast<unsigned char>(a[i])) != foldCase(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
  std::u32string x = decodeUtf8(a), y = decodeUtf8(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (foldCase(x[i]) != foldCase(y[i])) return false;
  return true;
}

}  // namespace winsys::machine

namespace winsys {

bool isSupportedCodePage(std::uint32_t codePage) { return machine::isSupportedCodePage(codePage); }

}  // namespace winsys
