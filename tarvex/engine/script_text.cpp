/*
 * Turns a script file into lines and a line into keyword and parameters. readScriptFile loads the
 * bytes and hands them to decodeScriptBytes, which cuts them with splitScriptText; CleanLines then
 * drops what does not run, and splitLineParts cuts one remaining line at a time. Variables are not
 * substituted here, so splitting sees only the commas written in the script.
 */
#include "engine/script_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/script_encoding.h"
#include "engine/text_rules.h"

namespace tarvex {

StringList splitTextLines(std::string_view bytes) {
  StringList lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(bytes.substr(start, i - start));
      // CR LF is skipped as one line end; "a\r\n\r\nb" gives "a", "" and "b".
      i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // Adds a last line that has no line end; after a final line end start equals the size and
  // nothing is added.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

StringList splitScriptText(std::string_view bytes) {
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return splitTextLines(bytes);
}

std::optional<StringList> readScriptFile(const std::filesystem::path& file, std::uint32_t codePage, std::string* error,
                                         ScriptDecodeError* decodeError) {
  std::error_code ec;
  // On POSIX systems a directory can be opened for reading and fails only later, so it is turned
  // away before the open.
  if (std::filesystem::is_directory(file, ec)) {
    if (error) *error = "Cannot open file \"" + file.string() + "\". Is a directory";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "Cannot open file \"" + file.string() + "\". " + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    if (error) *error = "Cannot read file \"" + file.string() + "\".";
    return std::nullopt;
  }
  ScriptDecodeError decodeFailure;
  auto lines = decodeScriptBytes(bytes, codePage, &decodeFailure);
  if (!lines) {
    if (error) *error = "Cannot read file \"" + file.string() + "\" as UTF-8: " + decodeFailure.text + ".";
    if (decodeError) *decodeError = std::move(decodeFailure);
  }
  return lines;
}

std::optional<std::string_view> cleanedLine(std::string_view line) {
  const std::string_view trimmed = trimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  return trimmed;
}

// Compacts in place: kept is the next free slot and never passes i, so no line is overwritten
// before it was looked at.
void CleanLines(StringList& lines) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string_view> trimmed = cleanedLine(lines[i]);
    if (!trimmed) continue;
    // trimmed points into lines[i], so a separate string is built before the line is replaced.
    if (trimmed->size() != lines[i].size()) lines[i] = std::string(*trimmed);
    if (kept != i) lines[kept] = std::move(lines[i]);
    ++kept;
  }
  lines.resize(kept);
}

namespace {

// Splits a remainder into parameters: a comma splits, a backslash directly
// before a comma makes the comma part of the parameter and is dropped. A
// plain comma at the very end gives no empty last parameter.
void splitParams(std::string_view rest, StringList& params) {
  // count is the number of parameters filled so far; strings left in params from an earlier line
  // are cleared and reused, and the final resize drops the surplus.
  std::size_t count = 0;
  auto slot = [&]() -> std::string& {
    if (count == params.size()) params.emplace_back();
    std::string& s = params[count++];
    s.clear();
    return s;
  };
  // Points into params, which could move when it grows; slot() is therefore called only while no
  // piece is pending.
  std::string* pending = nullptr;  // the piece P, while an escaped comma is open
  while (true) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    // For "a\,b,c" the first comma is escaped and leaves "a," pending, the second completes "a,b",
    // and the rest gives "c".
    if (comma > 0 && rest[comma - 1] == '\\') {
      if (!pending) pending = &slot();
      pending->append(rest.substr(0, comma - 1));
      pending->push_back(',');
    } else {
      std::string& param = pending ? *pending : slot();
      param.append(rest.substr(0, comma));
      pending = nullptr;
    }
    rest.remove_prefix(comma + 1);
  }
  // The pending piece always holds at least the escaped comma, so it is
  // never empty once it exists.
  if (pending || !rest.empty()) {
    std::string& param = pending ? *pending : slot();
    param.append(rest);
  }
  params.resize(count);
}

}  // namespace

void splitLineParts(std::string_view text, LineParts& parts) {
  parts.keyword.clear();
  if (!text.empty() && text.front() == ':') {
    parts.keyword = ":";
    parts.rawParams.clear();
    return;
  }
  // The text right after "#" is already the first parameter, so "#NAME,5" gives the parameters
  // "NAME" and "5".
  if (!text.empty() && text.front() == '#') {
    parts.keyword = "#";
    splitParams(text.substr(1), parts.rawParams);
    return;
  }
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    parts.keyword.assign(text);
    parts.rawParams.clear();
    return;
  }
  parts.keyword.assign(text.substr(0, comma));
  splitParams(text.substr(comma + 1), parts.rawParams);
}

}  // namespace tarvex
