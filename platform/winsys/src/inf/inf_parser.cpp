// The INF text reader: physical lines joined into logical ones, comments
// cut, sections gathered, then each line cut into its key and fields with
// the Strings substitution applied.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "winsys/inf_file.h"

namespace winsys {
namespace {

// Turns INF text into sections of keys and fields and answers lookups that ignore case. load reads
// the file and hands its bytes to parse, where Reader makes logical lines, headers gather them
// into raw sections, the string table is filled, and each line is finally cut and decoded. The
// order matters because decoding needs the complete table. Raw sections point into the vector of
// logical lines, so that vector must not change once gathering starts. A failure fills the
// caller's InfError, if there is one, and gives nothing.
struct LogicalLine {
  std::string text;  // comments and continuation marks removed
  int lineNumber = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F can be in a signed char.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Keeps its own copy of the file name, so that each error can carry it, and the caller's error
// pointer, which may be null.
class Reader {
 public:
  Reader(std::string_view fileName, InfError* error) : fileName_(fileName), error_(error) {}

  bool fail(int line, std::string message) {
    if (error_) *error_ = InfError{fileName_, line, std::move(message)};
    return false;
  }

  // Physical lines to logical ones. A quote must close on its own physical
  // line; a continuation joins only lines outside quotes.
  bool logicalLines(std::string_view text, std::vector<LogicalLine>* out) {
    // load has the same limit, but parse can also be called directly with text, so it is checked
    // here again.
    if (text.size() > InfFile::kMaxFileBytes)
      return fail(0, "the file is larger than " + std::to_string(InfFile::kMaxFileBytes) + " bytes");
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE)
      return fail(1, "the file is in UTF-16; only files in the system code page are read");
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
      return fail(1, "the file begins with a UTF-8 byte-order mark; only files in the system code page are read");
    // An end-of-file mark (Ctrl-Z) ends the text, as old editors wrote it.
    if (auto eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);

    LogicalLine pending;
    bool continuing = false;
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view physical = text.substr(pos, end - pos);
      pos = end + 1;
      ++number;
      if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);

      std::string content;
      bool quoted = false;
      // The quote state flips before the semicolon test, so a ; inside quotes is text and one
      // outside ends the line.
      for (char c : physical) {
        if (c == '\0') return fail(number, "the line holds a NUL byte");
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) break;
        content.push_back(c);
      }
      if (quoted) return fail(number, "a quoted string is not closed");
      std::string_view kept = trimBlanks(content);
      bool continues = !kept.empty() && kept.back() == '\\';
      if (continues) kept.remove_suffix(1);

      // A joined line keeps the number of its first physical line, which is the one errors name.
      // This also resets pending after it was moved from.
      if (!continuing) pending = LogicalLine{std::string(), number};
      pending.text += kept;
      continuing = continues;
      if (!continuing) out->push_back(std::move(pending));
    }
    if (continuing) out->push_back(std::move(pending));  // a continuation on the last line joins nothing
    return true;
  }

 private:
  std::string fileName_;
  InfError* error_;
};

// Cuts text at `separator` outside quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator, std::size_t maxParts) {
  // Only separators before the last allowed part cut: with '=' and two parts, "a = b = c" gives "a
  // " and " b = c". The result has at least one part, even for empty text, which lets callers use
  // back() without a check.
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == separator && !quoted && parts.size() + 1 < maxParts) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

using StringTable = std::map<std::string, std::string>;  // lower-case key -> value

// A field's text without its quotes, "" inside quotes as one quote, and
// %name% outside quotes replaced from the Strings table.
std::string decodeField(std::string_view raw, const StringTable* strings) {
  // Blanks outside the quotes go before decoding; blanks inside them stay, as they are part of the
  // value.
  raw = trimBlanks(raw);
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') {
      // Only inside quotes is a doubled quote a character: "say ""hi""" in quotes gives say "hi",
      // while "" alone opens and closes an empty string.
      if (quoted && i + 1 < raw.size() && raw[i + 1] == '"') {
        out.push_back('"');
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    // A null table turns substitution off, as parse does while reading the Strings sections
    // themselves.
    if (c == '%' && !quoted && strings) {
      std::size_t close = raw.find('%', i + 1);
      // A name with a quote in it is not a name: the two percent signs then lie on either side of
      // a quoted part, and the first one is copied as text.
      if (close != std::string_view::npos && raw.substr(i + 1, close - i - 1).find('"') == std::string_view::npos) {
        std::string_view name = raw.substr(i + 1, close - i - 1);
        if (name.empty()) {
          out.push_back('%');  // %% is a percent sign
        } else if (auto it = strings->find(lowerAscii(name)); it != strings->end()) {
          out += it->second;
        } else {
          // Keeps both percent signs, so a directory id such as %12% reaches
          // InfDirectories::expand unchanged.
          out.append(raw.substr(i, close - i + 1));  // unknown: left for the installer
        }
        i = close;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// Expects a line that begins with [, which parse has checked; the name therefore starts at index
// 1.
bool sectionHeader(Reader& reader, const LogicalLine& line, std::string* name) {
  std::string_view text = line.text;
  std::size_t close = text.find(']');
  if (close == std::string_view::npos) return reader.fail(line.lineNumber, "the section name is not closed by ]");
  if (!trimBlanks(text.substr(close + 1)).empty())
    return reader.fail(line.lineNumber, "text follows the section name's ]");
  std::string_view inner = trimBlanks(text.substr(1, close - 1));
  if (inner.empty()) return reader.fail(line.lineNumber, "the section name is empty");
  if (inner.size() > 255) return reader.fail(line.lineNumber, "the section name is longer than 255 characters");
  if (inner.find('"') != std::string_view::npos || inner.find('[') != std::string_view::npos)
    return reader.fail(line.lineNumber, "the section name holds a quote or a [");
  *name = std::string(inner);
  return true;
}

struct RawSection {
  std::string name;
  int lineNumber = 0;
  std::vector<const LogicalLine*> lines;
};

}  // namespace

std::string InfError::text() const {
  if (lineNumber <= 0) return fileName + ": " + message;
  return fileName + ", line " + std::to_string(lineNumber) + ": " + message;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool infNamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<InfFile> InfFile::parse(std::string_view text, std::string_view fileName, InfError* error,
                                      std::uint16_t languageId) {
  Reader reader(fileName, error);
  std::vector<LogicalLine> lines;
  if (!reader.logicalLines(text, &lines)) return std::nullopt;

  // Sections first, so that Strings may come after the lines that use it.
  std::vector<RawSection> raw;
  std::map<std::string, std::size_t> index;  // lower-case name -> raw
  RawSection* current = nullptr;
  for (const LogicalLine& line : lines) {
    if (line.text.empty()) continue;
    if (line.text.front() == '[') {
      std::string name;
      if (!sectionHeader(reader, line, &name)) return std::nullopt;
      // A section that appears twice is gathered into one: emplace keeps the first index, so later
      // lines join the first block and its spelling and line number hold.
      auto [it, added] = index.emplace(lowerAscii(name), raw.size());
      if (added) raw.push_back(RawSection{name, line.lineNumber, {}});
      // Taken again after each header, since push_back may move the vector's elements and leave an
      // older pointer dangling.
      current = &raw[it->second];
      continue;
    }
    if (!current) {
      reader.fail(line.lineNumber, "a line comes before the first section");
      return std::nullopt;
    }
    current->lines.push_back(&line);
  }

  // The Strings table: the language's own section over the plain one. The
  // whole text after "=" is the value; nothing is substituted inside it.
  StringTable strings;
  char languageSection[16];
  // Language 0x0409 gives "strings.0409". The name is in lower case because index holds lower-case
  // names, and its 12 characters and the final zero fit the buffer.
  std::snprintf(languageSection, sizeof languageSection, "strings.%04x", languageId);
  const char* stringSections[] = {languageSection, "strings"};
  for (const char* name : stringSections) {
    auto it = index.find(name);
    if (it == index.end()) continue;
    for (const LogicalLine* line : raw[it->second].lines) {
      auto parts = splitOutsideQuotes(line->text, '=', 2);
      if (parts.size() < 2) {
        reader.fail(line->lineNumber, "a line of the " + raw[it->second].name + " section has no = between key and text");
        return std::nullopt;
      }
      std::string key = lowerAscii(decodeField(parts[0], nullptr));
      if (key.empty()) {
        reader.fail(line->lineNumber, "a string has an empty key");
        return std::nullopt;
      }
      // emplace does not replace an existing key, and the language's section is read first, so its
      // texts win over the plain ones.
      strings.emplace(std::move(key), decodeField(parts[1], nullptr));  // the first definition holds
    }
  }

  InfFile file;
  file.fileName_ = std::string(fileName);
  for (const RawSection& section : raw) {
    InfSection out{section.name, {}, section.lineNumber};
    for (const LogicalLine* line : section.lines) {
      InfLine parsed;
      parsed.lineNumber = line->lineNumber;
      // The key is cut off before the commas are split, so a comma in front of = belongs to the
      // key. Without an = outside quotes the line has no key, and all of it is fields.
      auto keyAndRest = splitOutsideQuotes(line->text, '=', 2);
      std::string_view rest = keyAndRest.back();
      if (keyAndRest.size() == 2) {
        parsed.key = decodeField(keyAndRest[0], &strings);
        if (parsed.key->empty()) {
          reader.fail(line->lineNumber, "the key before = is empty");
          return std::nullopt;
        }
      }
      // Empty fields are kept so that positions hold: "a,,b" gives three fields, and "key =" gives
      // one empty field.
      for (std::string_view field : splitOutsideQuotes(rest, ',', SIZE_MAX))
        parsed.fields.push_back(decodeField(field, &strings));
      out.lines.push_back(std::move(parsed));
    }
    file.sections_.push_back(std::move(out));
  }
  return file;
}

std::optional<InfFile> InfFile::load(const std::filesystem::path& hostPath, std::string_view fileName,
                                     InfError* error, std::uint16_t languageId) {
  std::error_code ec;
  auto size = std::filesystem::file_size(hostPath, ec);
  if (ec) {
    if (error) *error = InfError{std::string(fileName), 0, "cannot be read: " + ec.message()};
    return std::nullopt;
  }
  // Checked before reading, so an oversized file is not brought into memory.
  if (size > kMaxFileBytes) {
    if (error) *error = InfError{std::string(fileName), 0, "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes"};
    return std::nullopt;
  }
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A failed open sets the fail state without the end-of-file state, and is reported here instead
  // of being parsed as an empty file.
  if (!in && !in.eof()) {
    if (error) *error = InfError{std::string(fileName), 0, "cannot be read"};
    return std::nullopt;
  }
  return parse(bytes.str(), fileName, error, languageId);
}

// The pointer refers to this InfFile's own storage and is valid only while the object lives and is
// not changed.
const InfSection* InfFile::section(std::string_view name) const {
  for (const InfSection& s : sections_)
    if (infNamesEqual(s.name, name)) return &s;
  return nullptr;
}

// With duplicate keys the first line wins; lines without a key cannot be found this way.
const InfLine* InfFile::line(std::string_view sectionName, std::string_view key) const {
  const InfSection* s = section(sectionName);
  if (!s) return nullptr;
  for (const InfLine& l : s->lines)
    if (l.key && infNamesEqual(*l.key, key)) return &l;
  return nullptr;
}

// Nothing means the line is absent, while an empty string means it is there without a value. Only
// the first field is returned.
std::optional<std::string> InfFile::value(std::string_view sectionName, std::string_view key) const {
  const InfLine* l = line(sectionName, key);
  if (!l) return std::nullopt;
  return l->fields.empty() ? std::string() : l->fields.front();
}

}  // namespace winsys
