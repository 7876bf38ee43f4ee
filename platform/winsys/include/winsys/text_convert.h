// Conversions between character sets through iconv: a machine's code page,
// the host's UTF-8 and the UTF-16LE of Windows file formats. This is the one
// place that talks to iconv; everything else converts through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace winsys {

// iconv's name for a Windows code page: "CP1252" for 1252, and the names of
// the code pages that are Unicode or ISO sets (65001 UTF-8, 1200 UTF-16LE,
// 20127 ASCII, 28591 ISO-8859-1).
std::string iconvCharsetName(std::uint32_t codePage);

// One conversion direction, opened once and used for many texts. Each text
// is converted whole: the state is reset before it and flushed after it.
class TextConverter {
 public:
  TextConverter(std::string_view from, std::string_view to);
  ~TextConverter();
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  // False when iconv knows one of the two sets not.
  bool ok() const { return handle_ != nullptr; }

  // Nothing when a character has no equivalent in the target set, the
  // input is not valid in its own set, or the converter is not ok.
  // `incomplete`, when given, tells whether the input ended inside a
  // character (a lead byte of a double-byte code page, alone).
  std::optional<std::string> convert(std::string_view text, bool* incomplete = nullptr);

  // The same, but every input character that does not convert becomes
  // `substitute` and the conversion goes on behind it, as the system's
  // conversions put their default character. `unitSize` is the size of one
  // input code unit (2 for UTF-16LE, whose surrogate pairs are skipped
  // whole). Nothing only when the converter is not ok.
  std::optional<std::string> convertWithSubstitute(std::string_view text, char substitute, std::size_t unitSize);

 private:
  // Both conversions: without a substitute the first character that does
  // not convert ends it.
  std::optional<std::string> run(std::string_view text, std::optional<char> substitute, std::size_t unitSize,
                                 bool* incomplete);

  void* handle_;  // iconv_t; null when not ok
};

// One-off conversions.
std::optional<std::string> convertText(std::string_view text, std::string_view from, std::string_view to);
// Code page text and UTF-8; pure ASCII passes unchanged without iconv.
std::optional<std::string> codePageToUtf8(std::uint32_t codePage, std::string_view text);
std::optional<std::string> utf8ToCodePage(std::uint32_t codePage, std::string_view text);
std::optional<std::string> codePageToUtf16le(std::uint32_t codePage, std::string_view text);
std::optional<std::string> utf16leToCodePage(std::uint32_t codePage, std::string_view text);

// True when iconv converts the code page to UTF-8 and back.
bool isSupportedCodePage(std::uint32_t codePage);

}  // namespace winsys
