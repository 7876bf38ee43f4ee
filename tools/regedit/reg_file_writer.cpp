/*
 * Builds a registry export in memory, one block per key in the order of the addKey calls. Each
 * value becomes code-page text in valueLine, and appendLine then adds the line end, converts the
 * line for version 5 and appends it to out_. Text stays in the code page until that last step;
 * only string data spelled out in hex is converted earlier. The constructor writes the header, so
 * keys can be added at once.
 */
#include "reg_file_writer.h"

#include <cstdio>

namespace regfile {

namespace {

// The column a hex line may reach before it is continued with a backslash,
// which gives the editor's layout: 23 bytes after "name"=hex:, 25 after the
// two blanks of a continuation line.
constexpr std::size_t kHexWrapColumn = 76;

// Line breaks are escaped too, so a value never spills onto a second physical line. The text C:\a
// comes out as "C:\\a".
std::string quotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// REG_SZ data that a quoted string gives back exactly: text, then one NUL.
bool isPlainString(const std::vector<std::uint8_t>& data) {
  // Quotes would hide a missing final NUL or one in the middle, so such data, and empty data, is
  // written as hex(1) instead.
  if (data.empty() || data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0) return false;
  }
  return true;
}

void appendHex(std::string* line, const std::vector<std::uint8_t>& data) {
  std::size_t column = line->size();
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    *line += byte;
    if (i + 1 == data.size()) break;
    *line += ',';
    column += 3;
    // Each byte takes three columns, two digits and a comma. A continuation line starts at 2, so
    // its 25th byte brings it to 77 and the line breaks. The last byte has left the loop by now,
    // so no comma or backslash follows it.
    if (column > kHexWrapColumn) {
      *line += "\\\r\n  ";
      column = 2;
    }
  }
}

}  // namespace

RegFileWriter::RegFileWriter(RegFormat format, std::uint32_t codePage)
    : format_(format), codePage_(codePage), toUnicode_(codePageCharset(codePage), "UTF-16LE") {
  // The mark is raw bytes and has to come before any converted text; a conversion to UTF-16LE,
  // with the byte order named, does not add one.
  if (format_ == RegFormat::Version5) out_ = "\xFF\xFE";
  appendLine(format_ == RegFormat::Version5 ? kVersion5Header : kRegedit4Header);
  appendLine("");
}

bool RegFileWriter::appendLine(std::string_view line) {
  std::string text(line);
  text += "\r\n";
  if (format_ == RegFormat::Regedit4) {
    out_ += text;
    return true;
  }
  auto unicode = toUnicode_.convert(text);
  // A failed conversion leaves out_ as it was, without part of the line.
  if (!unicode) return false;
  out_ += *unicode;
  return true;
}

std::string RegFileWriter::valueLine(const winsys::RegValue& value, bool* convertible) {
  *convertible = true;
  std::string line = value.name.empty() ? std::string("@") : quotedText(value.name);
  line += '=';
  const bool unicode = format_ == RegFormat::Version5;
  if (value.type == winsys::REG_SZ && isPlainString(value.data)) {
    line += quotedText(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
    return line;
  }
  // A REG_DWORD of any other size goes on to the hex form below, which keeps its exact bytes.
  if (value.type == winsys::REG_DWORD && value.data.size() == 4) {
    std::uint32_t number = 0;
    winsys::regValueAsDword(value, &number);
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
    return line + text;
  }
  std::vector<std::uint8_t> data = value.data;
  if (value.type == winsys::REG_BINARY) {
    line += "hex:";
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    line += prefix;
    bool textType =
        value.type == winsys::REG_SZ || value.type == winsys::REG_EXPAND_SZ || value.type == winsys::REG_MULTI_SZ;
    // REG_EXPAND_SZ data 61 00 becomes hex(2):61,00,00,00 in version 5 and stays hex(2):61,00 in
    // REGEDIT4.
    if (unicode && textType) {
      // A version 5 file holds these types' bytes as UTF-16LE text.
      auto converted = toUnicode_.convert(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      if (!converted) {
        *convertible = false;
        return line;
      }
      data.assign(converted->begin(), converted->end());
    }
  }
  appendHex(&line, data);
  return line;
}

bool RegFileWriter::addKey(std::string_view path, const std::vector<winsys::RegValue>& values, std::string* error) {
  std::string block = "[" + std::string(path) + "]";
  if (!appendLine(block)) {
    *error = "the key name " + std::string(path) + " has a character that Unicode files cannot hold in code page " +
             std::to_string(codePage_);
    return false;
  }
  for (const winsys::RegValue& value : values) {
    bool convertible = true;
    std::string line = valueLine(value, &convertible);
    // Testing convertible first keeps a cut-off line out of out_. Lines appended before a failure
    // stay, so after false bytes() ends in an incomplete block.
    if (!convertible || !appendLine(line)) {
      *error = "the value \"" + value.name + "\" of " + std::string(path) +
               " holds bytes that are not text in code page " + std::to_string(codePage_) +
               "; export it in the REGEDIT4 format (/a)";
      return false;
    }
  }
  appendLine("");
  return true;
}

}  // namespace regfile
