#include "engine/script_encoding.h"

#include <cstdio>

#include "winsys/text_convert.h"

namespace tarvex {
namespace {

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The length of the UTF-8 sequence at the start of `text` and its code
// point; 0 when the bytes there are not a well-formed sequence (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, beyond
// U+10FFFF).
std::size_t utf8Sequence(std::string_view text, std::uint32_t* codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t smallest = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

std::string codePointText(std::uint32_t codePoint) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
  return buffer;
}

// Names what in `line` does not convert: the first bytes that are not
// UTF-8, else the first character the converter refuses.
ScriptDecodeError describeFailure(std::string_view line, std::size_t lineNumber, std::uint32_t codePage,
                                  winsys::TextConverter& converter) {
  ScriptDecodeError error;
  error.line = lineNumber;
  const std::string where = "line " + std::to_string(lineNumber) + ": ";
  std::size_t i = 0;
  while (i < line.size()) {
    std::uint32_t codePoint = 0;
    const std::size_t length = utf8Sequence(line.substr(i), &codePoint);
    if (length == 0) {
      error.text = where + "the bytes are not UTF-8";
      return error;
    }
    if (length > 1 && !converter.convert(line.substr(i, length))) {
      error.codePoint = codePoint;
      error.text = where + codePointText(codePoint) + " has no equivalent in code page " + std::to_string(codePage);
      return error;
    }
    i += length;
  }
  // Every character converts alone but not the line as a whole (a code page
  // whose conversion keeps state): the line is named all the same.
  error.text = where + "the text does not convert to code page " + std::to_string(codePage);
  return error;
}

}  // namespace

std::optional<StringList> decodeScriptBytes(std::string_view bytes, std::uint32_t codePage, ScriptDecodeError* error) {
  if (!bytes.starts_with(kUtf8ByteOrderMark)) return splitScriptText(bytes);
  StringList lines = splitScriptText(bytes.substr(kUtf8ByteOrderMark.size()));
  winsys::TextConverter converter("UTF-8", winsys::iconvCharsetName(codePage));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (isAscii(line)) continue;  // the same bytes in every code page the machine may have
    std::optional<std::string> converted;
    if (converter.ok()) converted = converter.convert(line);
    if (!converted) {
      if (error) {
        *error = converter.ok() ? describeFailure(line, i + 1, codePage, converter)
                                : ScriptDecodeError{i + 1, 0,
                                                    "line " + std::to_string(i + 1) + ": code page " +
                                                        std::to_string(codePage) + " cannot be converted to"};
      }
      return std::nullopt;
    }
    line = std::move(*converted);
  }
  return lines;
}

}  // namespace tarvex
