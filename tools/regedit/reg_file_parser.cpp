// Reading .reg files: the header, continued lines, and each [key] and value
// line, with the names checked against what the registry takes. Every
// refusal names the physical line at fault.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "reg_file.h"
#include "reg_line_reader.h"
#include "reg_text.h"

namespace regfile {

std::string RegFileError::describe() const {
  return line > 0 ? "line " + std::to_string(line) + ": " + message : message;
}

namespace {

using winsys::HKEY;

// Several physical lines joined where a line ends with a backslash.
struct LogicalLine {
  std::string text;
  // Holds at least one entry, the first at offset 0, with offsets in ascending order; lineAt
  // relies on all three.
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

// A '\r' at the end goes too, so a line that still carries one compares equal to one that does
// not.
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

// The casts matter: tolower is undefined for negative values, which a plain char above 0x7F can
// be.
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

// Turns logical lines into changes appended to the RegFile. One object serves a whole file,
// because current_ carries the last [key] line over to the value lines below it. Each parse method
// starts at pos_, moves it past what it took, and on a fault returns false with the error already
// filled in.
class Parser {
 public:
  Parser(RegFile* file, std::uint32_t codePage, const RegLimits& limits, RegFileError* error)
      : file_(file), codePage_(codePage), limits_(limits), error_(error),
        toUnicode_(codePageCharset(codePage), "UTF-16LE") {}

  bool parseLine(const LogicalLine& line);

 private:
  // `offset` is a position in the joined text; it is turned back into the physical line, so a
  // fault in a continued value names the line it stands on.
  bool fail(std::size_t offset, std::string message) {
    *error_ = {line_->lineAt(offset), std::move(message)};
    return false;
  }
  void skipBlanks() {
    while (pos_ < text().size() && isBlank(text()[pos_])) ++pos_;
  }
  std::string_view text() const { return line_->text; }
  std::string_view rest() const { return text().substr(pos_); }
  // Blanks alone count as the end, so spaces after a value are no error.
  bool atEnd() const { return trimRight(rest()).empty(); }

  bool parseKey();
  bool parseValue();
  bool parseQuoted(std::string* out);
  bool parseHexBytes(std::vector<std::uint8_t>* out);
  bool parseData(RegChange* change);
  bool unicodeToCodePage(std::size_t offset, std::uint32_t type, std::vector<std::uint8_t>* data);
  // The length of a name as the system counts it: UTF-16 code units.
  std::size_t nameLength(std::string_view name);
  bool checkKeyNames(std::size_t offset, std::string_view path);

  RegFile* file_;
  std::uint32_t codePage_;
  RegLimits limits_;
  RegFileError* error_;
  // Made once for the parser and reused by nameLength for each name that is not plain ASCII.
  TextConverter toUnicode_;
  // Points at the caller's line, so it is good only while parseLine runs.
  const LogicalLine* line_ = nullptr;
  std::size_t pos_ = 0;
  // The [key] that value lines belong to; none yet, or one being deleted.
  enum class Current { None, Open, Deleted } current_ = Current::None;
};

// The first character that is not blank decides the kind of line. Blank lines and ; comments
// succeed without adding a change and leave current_ alone, so they may stand between a key and
// its values.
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
  // The closing bracket is the line's last character, not the first "]" found, so "[HKLM\a]b]"
  // names the key "a]b". Text after the bracket, even a comment, is refused.
  if (body.size() < 2 || body.back() != ']') return fail(open, "missing \"]\" at the end of the key name");
  body = body.substr(1, body.size() - 2);
  RegChange change;
  change.line = line_->lineAt(open);
  change.kind = RegChange::Kind::OpenKey;
  // "[-HKLM\Foo]" becomes a DeleteKey for "HKLM\Foo"; the dash is no part of the name.
  if (!body.empty() && body.front() == '-') {
    change.kind = RegChange::Kind::DeleteKey;
    body.remove_prefix(1);
  }
  if (body.empty()) return fail(open, "the key name is empty");
  std::size_t slash = body.find('\\');
  std::string_view rootName = body.substr(0, slash);
  HKEY root = winsys::predefinedKeyFromName(rootName);
  // The performance root has a name the lookup knows, but it is refused just like an unknown one.
  if (root == 0 || root == winsys::HKEY_PERFORMANCE_DATA) {
    return fail(open, "unknown root key \"" + std::string(rootName) +
                          "\": a key name starts with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, "
                          "HKEY_USERS, HKEY_CURRENT_CONFIG or HKEY_DYN_DATA");
  }
  // The names are checked before anything is recorded, so current_ and the list change only for a
  // key line that is accepted.
  if (slash != std::string_view::npos && !checkKeyNames(open, body.substr(slash + 1))) return false;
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
  // "@" stands for the key's default value, whose name is left empty.
  if (text()[pos_] == '@') {
    ++pos_;
  } else if (!parseQuoted(&change.value.name)) {
    return false;
  }
  // The length is taken after the escapes are resolved, so "a\\b" counts as 3 characters.
  if (std::size_t length = nameLength(change.value.name); length > limits_.maxValueNameChars) {
    return fail(start, "the value name \"" + excerpt(change.value.name) + "\" is " + std::to_string(length) +
                           " characters long; a value name on this system has at most " +
                           std::to_string(limits_.maxValueNameChars));
  }
  skipBlanks();
  if (pos_ >= text().size() || text()[pos_] != '=') {
    return fail(pos_, "expected \"=\" after the value name, found \"" + excerpt(rest()) + "\"");
  }
  ++pos_;
  skipBlanks();
  // The data is parsed before the key is looked at, so malformed data is reported ahead of a
  // missing or deleted key.
  if (!parseData(&change)) return false;
  if (current_ == Current::None) return fail(start, "a value comes before any [key] line");
  if (current_ == Current::Deleted) {
    return fail(start, "a value follows a [-key] line, which deletes that key; values belong below a [key] line");
  }
  // current_ is Open here, so the last change is either the [key] line or a value that took its
  // path from it; the path is handed down from one to the next. root and subKey keep their
  // defaults in a value's change.
  change.keyPath = file_->changes.empty() ? std::string() : file_->changes.back().keyPath;
  file_->changes.push_back(std::move(change));
  return true;
}

// Picks the type from how the data begins. On success change->kind is set, and for SetValue the
// type and bytes too; for a deletion the value keeps just its name.
bool Parser::parseData(RegChange* change) {
  std::size_t start = pos_;
  winsys::RegValue& value = change->value;
  // The dash must be all that is left: "name"=- deletes, while "name"="-" stores a one-character
  // string.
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
    // Eight hexadecimal digits fill 32 bits exactly; a ninth would push the first one out, so
    // longer input is refused.
    bool valid = !digits.empty() && digits.size() <= 8;
    std::uint32_t number = 0;
    for (char c : digits) {
      int digit = hexDigit(c);
      if (digit < 0) valid = false;
      // "dword:1f" goes 0, then 1, then 1 * 16 + 15 = 31. A bad digit counts as 0 here, which does
      // not matter as `valid` is already false.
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
    // Plain hex: data is kept byte for byte in both formats; only the hex(N): form below may be
    // converted.
    return parseHexBytes(&value.data);
  }
  if (startsWithNoCase(rest(), "hex(")) {
    // For "hex(2):" the position is now just after the parenthesis, and the digits up to ")" give
    // type 2. A missing ")" leaves `digits` empty and therefore invalid.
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
    // `valid` has to be tested first: without a ")" `close` is npos, and adding 1 would wrap it to
    // 0.
    if (!valid || close + 1 >= text().size() || text()[close + 1] != ':') {
      return fail(start, "\"hex(\" needs a hexadecimal type number and \"):\", as in hex(2):, found \"" +
                             excerpt(text().substr(start)) + "\"");
    }
    pos_ = close + 2;
    value.type = type;
    if (!parseHexBytes(&value.data)) return false;
    // Conversion waits until all the bytes are in, since a character's two bytes may come from
    // different physical lines. A fault found here is reported at the line where the data starts.
    return unicodeToCodePage(start, type, &value.data);
  }
  return fail(start, "unknown value data \"" + excerpt(rest()) +
                         "\": expected a \"string\", dword:, hex:, hex(N): or - to delete the value");
}

// Expects pos_ on the opening quote and leaves it just after the closing one. Escapes are resolved
// on the way: "C:\\T" comes out as C:\T. On failure `out` may hold a partial string.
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
    // A backslash as the last character has nothing to escape, so the string counts as unclosed.
    if (pos_ >= text().size()) break;
    char escaped = text()[pos_++];
    switch (escaped) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      default:
        // pos_ is already past both characters of the escape; going back 2 gives the backslash,
        // and with it the right physical line.
        return fail(pos_ - 2, std::string("unknown escape \"\\") + escaped +
                                  "\" in a string: write \\\\ for a backslash and \\\" for a quote");
    }
  }
  return fail(open, "a string without its closing quote");
}

// Reads bytes separated by commas up to the end of the line. "hex:1,ff," gives 01 and ff, and
// "hex:" with nothing after it gives a valid empty value.
bool Parser::parseHexBytes(std::vector<std::uint8_t>* out) {
  out->clear();
  skipBlanks();
  if (atEnd()) return true;
  while (true) {
    std::size_t start = pos_;
    int digits = 0;
    unsigned byte = 0;
    // Takes every digit in a row, even beyond two, so that the message can show the whole piece:
    // "123" is refused as one item and not cut into 12 and 3.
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
  // REGEDIT4 files carry these bytes in the code page already, so there is nothing to convert.
  if (file_->format != RegFormat::Version5) return true;
  if (type != winsys::REG_SZ && type != winsys::REG_EXPAND_SZ && type != winsys::REG_MULTI_SZ) return true;
  // UTF-16 units are two bytes each, so an odd count means half a unit is missing.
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
  // `converted` has its own storage, so overwriting the bytes that `raw` views does no harm. In a
  // single-byte code page 41 00 00 00 shrinks to 41 00.
  data->assign(converted->begin(), converted->end());
  return true;
}

// ASCII needs no conversion, one byte being one unit. Otherwise the UTF-16 bytes are halved: two
// kanji in code page 932 take 4 bytes, become 4 bytes of UTF-16 and count as 2. If the conversion
// is not possible, the byte count stands in.
std::size_t Parser::nameLength(std::string_view name) {
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !toUnicode_.ok()) return name.size();
  auto wide = toUnicode_.convert(name);
  return wide ? wide->size() / 2 : name.size();
}

// The limit holds for each part between backslashes and not for the whole path, so a deep key may
// be longer in total. "SOFTWARE\Foo" is checked as 8 and then 3 characters.
bool Parser::checkKeyNames(std::size_t offset, std::string_view path) {
  while (!path.empty()) {
    std::size_t slash = path.find('\\');
    std::string_view name = path.substr(0, slash);
    if (std::size_t length = nameLength(name); length > winsys::kMaxKeyNameChars) {
      return fail(offset, "the key name \"" + excerpt(name) + "\" is " + std::to_string(length) +
                              " characters long; a key name has at most " + std::to_string(winsys::kMaxKeyNameChars));
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

// Finds the header, then joins continued lines and gives each logical line to the parser. The
// result is all or nothing: a fault drops the changes gathered so far and returns nullopt with the
// reason in `error`.
std::optional<RegFile> readRegFile(const ByteSource& source, std::uint32_t codePage, const RegLimits& limits,
                                   RegFileError* error) {
  RegFileError ignored;
  if (!error) error = &ignored;
  LineReader reader(source, codePage, limits);

  // The header is the first line that is not blank. It is short, so a first
  // line that goes on and on (a device, a binary file) is no registry file.
  const std::string notRegistryFile = std::string("not a registry file: the first line must be \"") +
                                      kRegedit4Header + "\" or \"" + kVersion5Header + "\"";
  PhysicalLine current;
  bool have = false;
  // Skips blank lines. The text is looked at only after next() succeeded, and `have` stays false
  // when the input ends first.
  while ((have = reader.next(&current, kMaxHeaderLineBytes, error)) && trimRight(current.text).empty()) {
  }
  // next() returns false both at the end of the input and on failure; failed() tells them apart.
  // For an overlong first line only the message is replaced, and the line number stays.
  if (reader.failed()) {
    if (reader.lineTooLong()) error->message = notRegistryFile;
    return std::nullopt;
  }
  RegFile file;
  std::string_view header = have ? trimRight(current.text) : std::string_view();
  if (header == kRegedit4Header) {
    file.format = RegFormat::Regedit4;
  } else if (header == kVersion5Header) {
    file.format = RegFormat::Version5;
  } else {
    *error = {have ? current.number : 1, notRegistryFile};
    return std::nullopt;
  }

  // Made after the header is known, because the parser reads file.format through its pointer when
  // it decides whether string bytes need converting.
  Parser parser(&file, codePage, limits, error);
  while (reader.next(&current, limits.maxLineBytes, error)) {
    LogicalLine line;
    line.starts.push_back({0, current.number});
    line.text = std::string(trimRight(current.text));
    // A comment is never continued: without this test "; see C:\TEMP\" would swallow the line
    // below it, perhaps a [key].
    bool comment = false;
    for (char c : line.text) {
      if (isBlank(c)) continue;
      comment = c == ';';
      break;
    }
    // A line ending in a backslash goes on in the next one.
    while (!comment && !line.text.empty() && line.text.back() == '\\') {
      line.text.pop_back();
      // Kept because `current` is handed to the reader again, while the error must name the line
      // that ended in the backslash.
      const int continued = current.number;
      if (!reader.next(&current, limits.maxLineBytes, error)) {
        if (reader.failed()) return std::nullopt;
        *error = {continued, "the file ends after a line that a backslash continues"};
        return std::nullopt;
      }
      std::string_view next = trimRight(current.text);
      while (!next.empty() && isBlank(next.front())) next.remove_prefix(1);
      // Recorded before the text is appended, while the size still equals the offset at which the
      // new piece begins.
      line.starts.push_back({line.text.size(), current.number});
      line.text += next;
      // The reader bounds each physical line, not their sum, so without this test many short
      // continued lines could grow without limit.
      if (line.text.size() > limits.maxLineBytes) {
        *error = {line.starts.front().second, "the value that starts here goes on past " +
                                                  byteSizeText(limits.maxLineBytes) +
                                                  " of continued lines, longer than any value a registry holds"};
        return std::nullopt;
      }
    }
    if (!parser.parseLine(line)) return std::nullopt;
  }
  // The loop also ends when reading fails; without this check a file cut short by a read error
  // would pass as complete.
  if (reader.failed()) return std::nullopt;
  return file;
}

// Feeds the bytes to readRegFile through a source that remembers its offset. Ten bytes asked for
// four at a time come as 4, 4 and 2, then 0 for the end. The source refers to `offset` and `bytes`
// here, so it must not outlive this call.
std::optional<RegFile> parseRegFile(std::span<const std::uint8_t> bytes, std::uint32_t codePage,
                                    RegFileError* error, const RegLimits& limits) {
  std::size_t offset = 0;
  ByteSource source = [&](char* buffer, std::size_t size) -> long {
    std::size_t count = std::min(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, count);
    offset += count;
    return static_cast<long>(count);
  };
  return readRegFile(source, codePage, limits, error);
}

}  // namespace regfile
