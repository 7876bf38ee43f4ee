// Reading .reg files: the character set, the header, continued lines, and
// each [key] and value line. Every refusal names the physical line at fault.
#include <cctype>
#include <string_view>
#include <utility>

#include "reg_file.h"
#include "reg_text.h"

namespace regfile {

std::string RegFileError::describe() const {
  return line > 0 ? "line " + std::to_string(line) + ": " + message : message;
}

namespace {

using winsys::HKEY;

struct PhysicalLine {
  std::string text;  // code-page bytes, without the line end
  int number = 0;
};

// Several physical lines joined where a line ends with a backslash.
struct LogicalLine {
  std::string text;
  std::vector<std::pair<std::size_t, int>> starts;  // offset in text -> physical line
  int lineAt(std::size_t offset) const {
    int line = starts.front().second;
    for (const auto& [start, number] : starts) {
      if (start <= offset) line = number;
    }
    return line;
  }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimRight(std::string_view text) {
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Shows a piece of the line in a message, shortened.
std::string excerpt(std::string_view text) {
  text = trimRight(text);
  if (text.size() > 24) return std::string(text.substr(0, 24)) + "...";
  return std::string(text);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits UTF-16LE text at its line ends, converting each line on its own so
// that a character the code page cannot hold is blamed on its line.
bool decodeUnicodeLines(std::string_view body, const std::string& fromCharset, std::size_t unitSize,
                        std::uint32_t codePage, std::vector<PhysicalLine>* lines, RegFileError* error) {
  std::string target = codePageCharset(codePage);
  std::size_t start = 0;
  int number = 1;
  while (start <= body.size()) {
    std::size_t end = start;
    while (end + unitSize <= body.size()) {
      bool newline = body[end] == '\n' && (unitSize == 1 || body[end + 1] == '\0');
      if (newline) break;
      end += unitSize;
    }
    bool last = end + unitSize > body.size();
    std::string_view raw = body.substr(start, last ? std::string_view::npos : end - start);
    auto converted = convertText(raw, fromCharset, target);
    if (!converted) {
      *error = {number, "this line has a character that code page " + std::to_string(codePage) +
                            " cannot hold, or is not valid " + fromCharset};
      return false;
    }
    if (!converted->empty() && converted->back() == '\r') converted->pop_back();
    lines->push_back({std::move(*converted), number});
    if (last) break;
    start = end + unitSize;
    ++number;
  }
  return true;
}

bool decodeLines(std::span<const std::uint8_t> bytes, std::uint32_t codePage, std::vector<PhysicalLine>* lines,
                 RegFileError* error) {
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (all.size() >= 2 && static_cast<unsigned char>(all[0]) == 0xFF && static_cast<unsigned char>(all[1]) == 0xFE) {
    std::string_view body = all.substr(2);
    if (body.size() % 2 != 0) {
      *error = {0, "the file is UTF-16 text but has an odd number of bytes"};
      return false;
    }
    return decodeUnicodeLines(body, "UTF-16LE", 2, codePage, lines, error);
  }
  if (all.size() >= 3 && all.substr(0, 3) == "\xEF\xBB\xBF") {
    return decodeUnicodeLines(all.substr(3), "UTF-8", 1, codePage, lines, error);
  }
  int number = 1;
  std::size_t start = 0;
  while (true) {
    std::size_t end = all.find('\n', start);
    std::string text(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines->push_back({std::move(text), number++});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

class Parser {
 public:
  Parser(RegFile* file, std::uint32_t codePage, RegFileError* error)
      : file_(file), codePage_(codePage), error_(error) {}

  bool parseLine(const LogicalLine& line);

 private:
  bool fail(std::size_t offset, std::string message) {
    *error_ = {line_->lineAt(offset), std::move(message)};
    return false;
  }
  void skipBlanks() {
    while (pos_ < text().size() && isBlank(text()[pos_])) ++pos_;
  }
  std::string_view text() const { return line_->text; }
  std::string_view rest() const { return text().substr(pos_); }
  bool atEnd() const { return trimRight(rest()).empty(); }

  bool parseKey();
  bool parseValue();
  bool parseQuoted(std::string* out);
  bool parseHexBytes(std::vector<std::uint8_t>* out);
  bool parseData(RegChange* change);
  bool unicodeToCodePage(std::size_t offset, std::uint32_t type, std::vector<std::uint8_t>* data);

  RegFile* file_;
  std::uint32_t codePage_;
  RegFileError* error_;
  const LogicalLine* line_ = nullptr;
  std::size_t pos_ = 0;
  // The [key] that value lines belong to; none yet, or one being deleted.
  enum class Current { None, Open, Deleted } current_ = Current::None;
};

bool Parser::parseLine(const LogicalLine& line) {
  line_ = &line;
  pos_ = 0;
  skipBlanks();
  if (atEnd()) return true;
  char first = text()[pos_];
  if (first == ';') return true;
  if (first == '[') return parseKey();
  if (first == '"' || first == '@') return parseValue();
  return fail(pos_, "expected a [key] line, a \"name\"=value line or a ; comment, found \"" + excerpt(rest()) + "\"");
}

bool Parser::parseKey() {
  std::size_t open = pos_;
  std::string_view body = trimRight(rest());
  if (body.size() < 2 || body.back() != ']') return fail(open, "missing \"]\" at the end of the key name");
  body = body.substr(1, body.size() - 2);
  RegChange change;
  change.line = line_->lineAt(open);
  change.kind = RegChange::Kind::OpenKey;
  if (!body.empty() && body.front() == '-') {
    change.kind = RegChange::Kind::DeleteKey;
    body.remove_prefix(1);
  }
  if (body.empty()) return fail(open, "the key name is empty");
  std::size_t slash = body.find('\\');
  std::string_view rootName = body.substr(0, slash);
  HKEY root = winsys::predefinedKeyFromName(rootName);
  if (root == 0 || root == winsys::HKEY_PERFORMANCE_DATA) {
    return fail(open, "unknown root key \"" + std::string(rootName) +
                          "\": a key name starts with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, "
                          "HKEY_USERS, HKEY_CURRENT_CONFIG or HKEY_DYN_DATA");
  }
  change.root = root;
  change.keyPath = std::string(body);
  change.subKey = slash == std::string_view::npos ? std::string() : std::string(body.substr(slash + 1));
  current_ = change.kind == RegChange::Kind::DeleteKey ? Current::Deleted : Current::Open;
  file_->changes.push_back(std::move(change));
  return true;
}

bool Parser::parseValue() {
  std::size_t start = pos_;
  RegChange change;
  change.line = line_->lineAt(start);
  if (text()[pos_] == '@') {
    ++pos_;
  } else if (!parseQuoted(&change.value.name)) {
    return false;
  }
  skipBlanks();
  if (pos_ >= text().size() || text()[pos_] != '=') {
    return fail(pos_, "expected \"=\" after the value name, found \"" + excerpt(rest()) + "\"");
  }
  ++pos_;
  skipBlanks();
  if (!parseData(&change)) return false;
  if (current_ == Current::None) return fail(start, "a value comes before any [key] line");
  if (current_ == Current::Deleted) {
    return fail(start, "a value follows a [-key] line, which deletes that key; values belong below a [key] line");
  }
  change.keyPath = file_->changes.empty() ? std::string() : file_->changes.back().keyPath;
  file_->changes.push_back(std::move(change));
  return true;
}

bool Parser::parseData(RegChange* change) {
  std::size_t start = pos_;
  winsys::RegValue& value = change->value;
  if (trimRight(rest()) == "-") {
    change->kind = RegChange::Kind::DeleteValue;
    return true;
  }
  change->kind = RegChange::Kind::SetValue;
  if (pos_ < text().size() && text()[pos_] == '"') {
    std::string textValue;
    if (!parseQuoted(&textValue)) return false;
    if (!atEnd()) return fail(pos_, "unexpected text after the string: \"" + excerpt(rest()) + "\"");
    value.type = winsys::REG_SZ;
    value.data = winsys::regString(textValue);
    return true;
  }
  if (startsWithNoCase(rest(), "dword:")) {
    pos_ += 6;
    std::string_view digits = trimRight(rest());
    bool valid = !digits.empty() && digits.size() <= 8;
    std::uint32_t number = 0;
    for (char c : digits) {
      int digit = hexDigit(c);
      if (digit < 0) valid = false;
      number = (number << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    if (!valid) {
      return fail(pos_, "\"dword:\" needs 1 to 8 hexadecimal digits, found \"" + excerpt(digits) + "\"");
    }
    value.type = winsys::REG_DWORD;
    value.data = winsys::regDword(number);
    return true;
  }
  if (startsWithNoCase(rest(), "hex:")) {
    pos_ += 4;
    value.type = winsys::REG_BINARY;
    return parseHexBytes(&value.data);
  }
  if (startsWithNoCase(rest(), "hex(")) {
    pos_ += 4;
    std::size_t close = text().find(')', pos_);
    std::string_view digits =
        close == std::string_view::npos ? std::string_view() : text().substr(pos_, close - pos_);
    bool valid = !digits.empty() && digits.size() <= 8;
    std::uint32_t type = 0;
    for (char c : digits) {
      int digit = hexDigit(c);
      if (digit < 0) valid = false;
      type = (type << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    if (!valid || close + 1 >= text().size() || text()[close + 1] != ':') {
      return fail(start, "\"hex(\" needs a hexadecimal type number and \"):\", as in hex(2):, found \"" +
                             excerpt(text().substr(start)) + "\"");
    }
    pos_ = close + 2;
    value.type = type;
    if (!parseHexBytes(&value.data)) return false;
    return unicodeToCodePage(start, type, &value.data);
  }
  return fail(start, "unknown value data \"" + excerpt(rest()) +
                         "\": expected a \"string\", dword:, hex:, hex(N): or - to delete the value");
}

bool Parser::parseQuoted(std::string* out) {
  std::size_t open = pos_;
  ++pos_;  // the opening quote
  out->clear();
  while (pos_ < text().size()) {
    char c = text()[pos_++];
    if (c == '"') return true;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (pos_ >= text().size()) break;
    char escaped = text()[pos_++];
    switch (escaped) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      default:
        return fail(pos_ - 2, std::string("unknown escape \"\\") + escaped +
                                  "\" in a string: write \\\\ for a backslash and \\\" for a quote");
    }
  }
  return fail(open, "a string without its closing quote");
}

bool Parser::parseHexBytes(std::vector<std::uint8_t>* out) {
  out->clear();
  skipBlanks();
  if (atEnd()) return true;
  while (true) {
    std::size_t start = pos_;
    int digits = 0;
    unsigned byte = 0;
    while (pos_ < text().size() && hexDigit(text()[pos_]) >= 0) {
      byte = (byte << 4) | static_cast<unsigned>(hexDigit(text()[pos_]));
      ++digits;
      ++pos_;
    }
    if (digits == 0) return fail(start, "expected a hexadecimal byte, found \"" + excerpt(rest()) + "\"");
    if (digits > 2) {
      return fail(start, "\"" + std::string(text().substr(start, pos_ - start)) +
                             "\" is not a byte: bytes are one or two hexadecimal digits, separated by commas");
    }
    out->push_back(static_cast<std::uint8_t>(byte));
    skipBlanks();
    if (atEnd()) return true;
    if (text()[pos_] != ',') return fail(pos_, "expected \",\" between bytes, found \"" + excerpt(rest()) + "\"");
    ++pos_;
    skipBlanks();
    if (atEnd()) return true;  // a comma after the last byte is tolerated
  }
}

// In a version 5 file the string types' bytes are UTF-16LE text; the
// registry keeps them in the code page.
bool Parser::unicodeToCodePage(std::size_t offset, std::uint32_t type, std::vector<std::uint8_t>* data) {
  if (file_->format != RegFormat::Version5) return true;
  if (type != winsys::REG_SZ && type != winsys::REG_EXPAND_SZ && type != winsys::REG_MULTI_SZ) return true;
  if (data->size() % 2 != 0) {
    return fail(offset, "hex(" + std::to_string(type) + ") data in a version 5 file is UTF-16 text, "
                        "but has an odd number of bytes");
  }
  std::string_view raw(reinterpret_cast<const char*>(data->data()), data->size());
  auto converted = convertText(raw, "UTF-16LE", codePageCharset(codePage_));
  if (!converted) {
    return fail(offset, "hex(" + std::to_string(type) + ") data has a character that code page " +
                            std::to_string(codePage_) + " cannot hold");
  }
  data->assign(converted->begin(), converted->end());
  return true;
}

}  // namespace

std::optional<RegFile> parseRegFile(std::span<const std::uint8_t> bytes, std::uint32_t codePage,
                                    RegFileError* error) {
  RegFileError ignored;
  if (!error) error = &ignored;
  std::vector<PhysicalLine> lines;
  if (!decodeLines(bytes, codePage, &lines, error)) return std::nullopt;

  RegFile file;
  std::size_t index = 0;
  while (index < lines.size() && trimRight(lines[index].text).empty()) ++index;
  std::string_view header = index < lines.size() ? trimRight(lines[index].text) : std::string_view();
  if (header == kRegedit4Header) {
    file.format = RegFormat::Regedit4;
  } else if (header == kVersion5Header) {
    file.format = RegFormat::Version5;
  } else {
    *error = {index < lines.size() ? lines[index].number : 1,
              std::string("not a registry file: the first line must be \"") + kRegedit4Header + "\" or \"" +
                  kVersion5Header + "\""};
    return std::nullopt;
  }
  ++index;

  Parser parser(&file, codePage, error);
  while (index < lines.size()) {
    LogicalLine line;
    line.starts.push_back({0, lines[index].number});
    line.text = std::string(trimRight(lines[index].text));
    bool comment = false;
    for (char c : line.text) {
      if (isBlank(c)) continue;
      comment = c == ';';
      break;
    }
    // A line ending in a backslash goes on in the next one.
    while (!comment && !line.text.empty() && line.text.back() == '\\') {
      line.text.pop_back();
      if (++index >= lines.size()) {
        *error = {lines[index - 1].number, "the file ends after a line that a backslash continues"};
        return std::nullopt;
      }
      std::string_view next = trimRight(lines[index].text);
      while (!next.empty() && isBlank(next.front())) next.remove_prefix(1);
      line.starts.push_back({line.text.size(), lines[index].number});
      line.text += next;
    }
    if (!parser.parseLine(line)) return std::nullopt;
    ++index;
  }
  return file;
}

}  // namespace regfile
