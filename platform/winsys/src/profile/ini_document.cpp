/*
 * Keeps an INI text as a list of classified lines, answers lookups by scanning it, and edits by
 * replacing, inserting or dropping lines. Each line holds its raw text beside the name and value
 * picked out of it; serialising writes only the raw text, so edits build a new line through
 * classify to keep the two in step. Section ranges are computed for each lookup and not stored, so
 * an edit has no index to mend. Reading and setting use the first section of a name, while
 * deleting goes through all of them.
 */
#include "profile/ini_document.h"

#include "fsutil/code_page_case.h"

namespace winsys::profile {
namespace {

// Joins pieces by append (operator+ chains trip a false -Wrestrict in GCC 12
// at -O3).
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  out.reserve(size);
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

}  // namespace

// The result is a view into `text` and must not outlive it.
std::string_view trimBlanks(std::string_view text) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

IniDocument::Line IniDocument::classify(std::string text) {
  Line line;
  std::string_view trimmed = trimBlanks(text);
  if (trimmed.empty()) {
    line.kind = Kind::Blank;
  } else if (trimmed.front() == '[') {
    line.kind = Kind::Header;
    // "[a]b]" gives the name "a]b", and "[abc" gives "abc".
    std::string_view inner = trimmed.substr(1);
    // The name runs to the last "]"; without one, to the end of the line.
    if (size_t close = inner.rfind(']'); close != std::string_view::npos) inner = inner.substr(0, close);
    line.name = std::string(trimBlanks(inner));
  } else if (trimmed.front() == ';') {
    line.kind = Kind::Comment;
  } else {
    line.kind = Kind::Entry;
    // Splits at the first "=": " Key = a=b " gives the key "Key" and the value "a=b".
    if (size_t equals = trimmed.find('='); equals != std::string_view::npos) {
      line.name = std::string(trimBlanks(trimmed.substr(0, equals)));
      line.value = std::string(trimBlanks(trimmed.substr(equals + 1)));
    } else {
      // The value stays unset here, which keeps a bare "Key" apart from "Key=", whose value is
      // empty.
      line.name = std::string(trimmed);
    }
  }
  // Has to come last: `trimmed` and `inner` are views into `text`, and moving it would leave them
  // without their characters.
  line.text = std::move(text);
  return line;
}

void IniDocument::parse(std::string_view bytes) {
  lines_.clear();
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines_.push_back(classify(std::string(piece)));
    // A last line without LF is kept. Bytes that end in LF leave the loop through its condition
    // instead, so no extra blank line appears.
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
}

// Line ends come out uniform whatever was parsed, and the last line gains one if it had none.
std::string IniDocument::serialize() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += "\r\n";
  }
  return out;
}

bool IniDocument::sameName(std::string_view a, std::string_view b) const {
  return fsutil::equalsIgnoreCase(trimBlanks(a), trimBlanks(b), codePage_);
}

std::vector<IniDocument::SectionSpan> IniDocument::sections() const {
  std::vector<SectionSpan> spans;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::Header) continue;
    // A header closes the span before it; the last span runs to the end. Headers at 0 and 3 in
    // five lines give 0 to 3 and 3 to 5. Lines above the first header lie in no span, so lookups
    // do not see them.
    if (!spans.empty()) spans.back().end = i;
    spans.push_back({i, lines_.size()});
  }
  return spans;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
  for (const SectionSpan& span : sections()) {
    if (!sameName(lines_[span.header].name, section)) continue;
    for (size_t i = span.header + 1; i < span.end; ++i) {
      const Line& line = lines_[i];
      // The first matching line decides even when it has no "=": the answer is then nothing, and a
      // later duplicate is not tried.
      if (line.kind == Kind::Entry && sameName(line.name, key)) return line.value;
    }
    return std::nullopt;  // only the first section of that name counts
  }
  return std::nullopt;
}

std::vector<std::string> IniDocument::sectionNames() const {
  std::vector<std::string> names;
  for (const SectionSpan& span : sections()) {
    // A header such as "[]" is left out: in the zero-separated list handed to callers, an empty
    // name would read as the end. Repeated sections appear once per header.
    if (!lines_[span.header].name.empty()) names.push_back(lines_[span.header].name);
  }
  return names;
}

std::vector<std::string> IniDocument::keyNames(std::string_view section) const {
  std::vector<std::string> names;
  for (const SectionSpan& span : sections()) {
    if (!sameName(lines_[span.header].name, section)) continue;
    for (size_t i = span.header + 1; i < span.end; ++i) {
      if (lines_[i].kind == Kind::Entry && !lines_[i].name.empty()) names.push_back(lines_[i].name);
    }
    break;
  }
  return names;
}

// The key must hold no "=" and no text a line break, or the line would read back differently;
// writePrivateProfileString refuses both before calling.
bool IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
  std::string_view cleanKey = trimBlanks(key);
  std::string_view cleanValue = value;
  while (!cleanValue.empty() && (cleanValue.front() == ' ' || cleanValue.front() == '\t')) cleanValue.remove_prefix(1);

  for (const SectionSpan& span : sections()) {
    if (!sameName(lines_[span.header].name, section)) continue;
    size_t insertAt = span.header + 1;
    for (size_t i = span.header + 1; i < span.end; ++i) {
      Line& line = lines_[i];
      // With the header at 0, entries at 1 and 2 and a blank line at 3, this ends at 3, and the
      // new key pushes the blank line to 4.
      if (line.kind != Kind::Blank) insertAt = i + 1;
      if (line.kind == Kind::Entry && sameName(line.name, key)) {
        // Equal apart from outer blanks counts as no change, so a line like "Key = v" keeps its
        // spacing. An entry without "=" has no value and is rewritten.
        if (line.value && *line.value == trimBlanks(cleanValue)) return false;
        // Keeps the file's spelling of the key, not the caller's.
        line = classify(concat({line.name, "=", cleanValue}));
        return true;
      }
    }
    // New keys go after the section's last non-blank line, so blank lines
    // that separate it from the next section stay where they are.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  classify(concat({cleanKey, "=", cleanValue})));
    return true;
  }
  lines_.push_back(classify(concat({"[", trimBlanks(section), "]"})));
  lines_.push_back(classify(concat({cleanKey, "=", cleanValue})));
  return true;
}

// Drops every duplicate, also in later sections of the same name; removing just the first would
// let value() find the next one.
bool IniDocument::deleteKey(std::string_view section, std::string_view key) {
  bool changed = false;
  bool inMatchingSection = false;
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  for (Line& line : lines_) {
    if (line.kind == Kind::Header) inMatchingSection = sameName(line.name, section);
    if (inMatchingSection && line.kind == Kind::Entry && sameName(line.name, key)) {
      changed = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  // Needed even when nothing was dropped, because the loop has moved the lines out of `lines_`.
  lines_ = std::move(kept);
  return changed;
}

bool IniDocument::deleteSection(std::string_view section) {
  bool changed = false;
  bool dropping = false;
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  for (Line& line : lines_) {
    // Dropping lasts until a header with another name, so comments and blank lines inside the
    // section go with it.
    if (line.kind == Kind::Header) dropping = sameName(line.name, section);
    if (dropping) {
      changed = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  return changed;
}

}  // namespace winsys::profile
