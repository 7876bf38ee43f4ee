/*
 * Converts text between character sets with iconv. A TextConverter holds one descriptor, and both
 * of its conversions go through run(), which resets the descriptor first, so a converter can be
 * used again after a failure. run() either stops at a bad character or puts a substitute in its
 * place, then flushes the converter. The code page functions map a number to a charset name and
 * use a converter for a single call.
 */
#include "winsys/text_convert.h"

#include <iconv.h>

#include <cerrno>

namespace winsys {

namespace {

constexpr std::size_t kChunk = 4096;

iconv_t handleOf(void* handle) { return static_cast<iconv_t>(handle); }

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string iconvCharsetName(std::uint32_t codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    // The name with the byte order spelled out keeps iconv from adding a byte order mark to its
    // output.
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
  }
}

TextConverter::TextConverter(std::string_view from, std::string_view to) {
  const iconv_t cd = ::iconv_open(std::string(to).c_str(), std::string(from).c_str());
  // iconv_open reports failure as -1, not null. Storing null instead lets run() and the destructor
  // use a plain null test.
  handle_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

TextConverter::~TextConverter() {
  if (handle_) ::iconv_close(handleOf(handle_));
}

// Strict: the first character that cannot be converted makes the whole result empty. incomplete,
// if given, tells a character cut off at the end from an invalid one.
std::optional<std::string> TextConverter::convert(std::string_view text, bool* incomplete) {
  return run(text, std::nullopt, 1, incomplete);
}

std::optional<std::string> TextConverter::convertWithSubstitute(std::string_view text, char substitute,
                                                                std::size_t unitSize) {
  // A unit size of 0 becomes 1, since a skip of zero bytes would keep run() at the same bad
  // character forever.
  return run(text, substitute, unitSize == 0 ? 1 : unitSize, nullptr);
}

std::optional<std::string> TextConverter::run(std::string_view text, std::optional<char> substitute,
                                              std::size_t unitSize, bool* incomplete) {
  if (incomplete) *incomplete = false;
  if (!handle_) return std::nullopt;
  const iconv_t cd = handleOf(handle_);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(text.data());  // iconv does not write through it
  std::size_t inLeft = text.size();
  char buffer[kChunk];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    // E2BIG only means that the buffer is full. Its content is already appended, and iconv has
    // moved in and inLeft, so the next round carries on from there.
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ (no such character) or EINVAL (a character cut off at the end).
    if (!substitute) {
      if (incomplete) *incomplete = errno == EINVAL;
      return std::nullopt;
    }
    // The substitute, then on behind the character.
    out.push_back(*substitute);
    std::size_t skip = unitSize;
    // A surrogate pair is one character in two units, so it gets one substitute: the bytes 3D D8
    // 00 DE are skipped together, not as two halves.
    if (unitSize == 2 && inLeft >= 4) {
      const unsigned high = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
      const unsigned low = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
      if (high >= 0xD800 && high < 0xDC00 && low >= 0xDC00 && low < 0xE000) skip = 4;
    }
    // A lone byte at the end of two-byte text would otherwise make inLeft wrap around.
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  // Flushes the converter: a stateful charset may still have to write the sequence that returns to
  // its initial state.
  if (::iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
  return out;
}

std::optional<std::string> convertText(std::string_view text, std::string_view from, std::string_view to) {
  TextConverter converter(from, to);
  return converter.convert(text);
}

std::optional<std::string> codePageToUtf8(std::uint32_t codePage, std::string_view text) {
  // Pure ASCII comes back unchanged without opening a converter, so it succeeds even for a code
  // page iconv does not know.
  if (isAscii(text)) return std::string(text);
  return convertText(text, iconvCharsetName(codePage), "UTF-8");
}

std::optional<std::string> utf8ToCodePage(std::uint32_t codePage, std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return convertText(text, "UTF-8", iconvCharsetName(codePage));
}

std::optional<std::string> codePageToUtf16le(std::uint32_t codePage, std::string_view text) {
  // No ASCII shortcut here, because even ASCII changes its bytes: "A" becomes 41 00.
  return convertText(text, iconvCharsetName(codePage), "UTF-16LE");
}

std::optional<std::string> utf16leToCodePage(std::uint32_t codePage, std::string_view text) {
  return convertText(text, "UTF-16LE", iconvCharsetName(codePage));
}

bool isSupportedCodePage(std::uint32_t codePage) {
  const std::string name = iconvCharsetName(codePage);
  // Each direction is opened separately, as one descriptor converts one way only.
  return TextConverter(name, "UTF-8").ok() && TextConverter("UTF-8", name).ok();
}

}  // namespace winsys
