/*
 * Reads, edits and writes INI text as an ordered list of sections, each with an ordered list of
 * entries. load passes a file's content to parse, get and set work on the result in memory, and
 * save writes what text() produces. Nothing reaches the disk until save is called. Names are
 * matched without regard to case throughout, and lookups take the first match. Comments and blank
 * lines are not kept, so saving a loaded file drops them.
 */
#include "machine/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace winsys::machine {

bool iequals(std::string_view a, std::string_view b) {
  // The size test must come first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

std::string quoteIfNeeded(const std::string& value) {
  if (value.empty()) return value;
  bool blankEdge = std::isspace(static_cast<unsigned char>(value.front())) ||
                   std::isspace(static_cast<unsigned char>(value.back()));
  // A value that starts with a quote gets an extra pair, because unquote strips exactly one: "a"
  // with its quotes is written as ""a"" and reads back unchanged.
  if (blankEdge || value.front() == '"') return "\"" + value + "\"";
  return value;
}

}  // namespace

std::optional<IniFile> IniFile::parse(std::string_view text, const std::string& origin,
                                      std::string* error) {
  IniFile ini;
  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  // The <= lets a text without a final newline end normally: for "[a]" end is 3 and pos becomes 4,
  // which stops the loop. Empty text gives a valid file without sections.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    ++lineNumber;
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A lone "[" fails this test too, so the line has at least two characters when size() - 2 is
      // taken below.
      if (line.back() != ']') {
        if (error) *error = origin + ", line " + std::to_string(lineNumber) + ": section header without ']'";
        return std::nullopt;
      }
      // A repeated header starts another section of the same name; get and set see only the first.
      ini.sections_.push_back({std::string(trim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    // The first = separates, so A=b=c gives the key A and the value b=c.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      if (error) *error = origin + ", line " + std::to_string(lineNumber) + ": expected NAME=VALUE";
      return std::nullopt;
    }
    if (ini.sections_.empty()) {
      if (error) *error = origin + ", line " + std::to_string(lineNumber) + ": entry before the first [section]";
      return std::nullopt;
    }
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    ini.sections_.back().entries.emplace_back(std::string(trim(line.substr(0, eq))),
                                              unquote(trim(line.substr(eq + 1))));
  }
  return ini;
}

std::optional<IniFile> IniFile::load(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), file.string(), error);
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& section : sections_) {
    if (!out.empty()) out += "\n";
    out += "[" + section.name + "]\n";
    for (const auto& [key, value] : section.entries) out += key + "=" + quoteIfNeeded(value) + "\n";
  }
  return out;
}

bool IniFile::save(const std::filesystem::path& file, std::string* error) const {
  const std::string content = text();
  std::filesystem::path temp = file;
  // The temporary file sits beside the target, so rename stays within one file system and replaces
  // the old file in one step. The process id keeps two processes from sharing a temporary file.
  temp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "cannot write " + temp.string();
    return false;
  }
  std::size_t written = 0;
  bool ok = true;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n <= 0) {
      ok = false;
      break;
    }
    // write may accept only part of the data, so the loop continues from where it stopped.
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // incomplete content.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    std::remove(temp.c_str());
    if (error) *error = "cannot write " + file.string();
  }
  return ok;
}

// The pointer leads into sections_, so adding or removing a section can invalidate it.
const IniFile::Section* IniFile::section(std::string_view name) const {
  for (const auto& s : sections_)
    if (iequals(s.name, name)) return &s;
  return nullptr;
}

IniFile::Section* IniFile::findSection(std::string_view name) {
  for (auto& s : sections_)
    if (iequals(s.name, name)) return &s;
  return nullptr;
}

std::optional<std::string> IniFile::get(std::string_view sectionName, std::string_view key) const {
  const Section* s = section(sectionName);
  if (!s) return std::nullopt;
  for (const auto& [k, v] : s->entries)
    if (iequals(k, key)) return v;
  return std::nullopt;
}

std::string IniFile::getOr(std::string_view sectionName, std::string_view key,
                           std::string_view fallback) const {
  auto value = get(sectionName, key);
  return value ? *value : std::string(fallback);
}

void IniFile::set(std::string_view sectionName, std::string_view key, std::string_view value) {
  Section* s = findSection(sectionName);
  if (!s) {
    sections_.push_back({std::string(sectionName), {}});
    s = &sections_.back();
  }
  for (auto& [k, v] : s->entries) {
    if (iequals(k, key)) {
      // An existing entry keeps its position and the spelling of its key; only the value changes.
      v = std::string(value);
      return;
    }
  }
  s->entries.emplace_back(std::string(key), std::string(value));
}

void IniFile::removeKey(std::string_view sectionName, std::string_view key) {
  Section* s = findSection(sectionName);
  if (!s) return;
  // Removes every entry with this key, but only from the first section of that name, whereas
  // removeSection drops all sections that match.
  std::erase_if(s->entries, [&](const auto& entry) { return iequals(entry.first, key); });
}

void IniFile::removeSection(std::string_view sectionName) {
  std::erase_if(sections_, [&](const Section& s) { return iequals(s.name, sectionName); });
}

}  // namespace winsys::machine
