// The script text model: reading a script file into lines, cleaning them,
// and cutting one line into its keyword and raw parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

using StringList = std::vector<std::string>;

// Cuts file bytes into lines. A line ends at CR, at LF, or at CR LF (one
// line end); a line end at the very end of the text adds no empty line.
// Every other byte, a zero byte too, stays part of its line, so that a file
// read and written back loses nothing but its line-end style.
StringList splitTextLines(std::string_view bytes);

// The lines of a script: as splitTextLines, but the text stops at the first
// NUL byte.
StringList splitScriptText(std::string_view bytes);

struct ScriptDecodeError;

// Reads a script file and cuts it into lines in `codePage`: byte for byte,
// or converted from UTF-8 when the file starts with the UTF-8 byte-order
// mark (script_encoding.h). On failure returns nothing and sets `error` to a
// text naming the file and the reason; `decodeError`, when given, is filled
// (its line above 0) when the file was read but its UTF-8 text does not fit
// the code page.
std::optional<StringList> readScriptFile(const std::filesystem::path& file, std::uint32_t codePage, std::string* error,
                                         ScriptDecodeError* decodeError = nullptr);

// Trims every line (codes of 32 or less at both ends) and removes blank lines
// and comment lines (first character ";").
void CleanLines(StringList& lines);

// What CleanLines keeps of one line: its trimmed text, or nothing for a blank
// or comment line. The script checker cleans line by line with it, so that
// it knows where each kept line stood in the file.
std::optional<std::string_view> cleanedLine(std::string_view line);

// A script line cut into its keyword (not yet upper-cased, not trimmed) and
// its raw parameters (split at unescaped commas, escape backslash removed,
// neither trimmed nor substituted).
struct LineParts {
  std::string keyword;
  StringList rawParams;
};

// Fills `parts` from one cleaned script line. Reuses the storage of `parts`.
void splitLineParts(std::string_view text, LineParts& parts);

}  // namespace tarvex
