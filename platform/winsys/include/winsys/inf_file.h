// Driver information (INF) files: sections of lines, each line an optional
// key and a list of fields, read with the rules of the system's INF reader:
//
// - ";" outside quotes starts a comment that runs to the end of the line;
// - a "\" as the last character of a line (before any comment and trailing
//   blanks) joins the next line to it;
// - "[name]" opens a section; names of sections and keys compare without
//   regard to case; a section named twice is one section, its lines in order;
// - "key = field, field, ..." or just "field, field, ..."; blanks around
//   keys and fields are dropped; a field in double quotes keeps its blanks,
//   commas, semicolons and equal signs, and "" inside the quotes is one quote;
// - %name% outside quotes is replaced by the value of name in the Strings
//   section (a language-specific Strings.LLLL section wins over it), %% is a
//   percent sign, and a %name% that Strings lacks stays as it is (numeric
//   ones are directory ids, for the installer to expand).
//
// The bytes come from a disk: malformed text is refused with the file's name
// and the line, never half read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

struct InfLine {
  std::optional<std::string> key;   // the text before "=", when there is one
  std::vector<std::string> fields;  // after substitution and without quotes
  int lineNumber = 0;               // of the line's first physical line, from 1
};

struct InfSection {
  std::string name;  // as first written
  std::vector<InfLine> lines;
  int lineNumber = 0;  // of its first header
};

// Where and why a file was refused.
struct InfError {
  std::string fileName;
  int lineNumber = 0;  // 0: the file as a whole
  std::string message;
  std::string text() const;  // "FILE, line N: message" (or "FILE: message")
};

class InfFile {
 public:
  // The longest file read; a driver's INF is a few kilobytes.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  // Parses `text` (bytes in the machine's code page). `fileName` is how
  // errors name it. `languageId` chooses a Strings.LLLL section when the
  // file has one (0x0409 reads "Strings.0409").
  static std::optional<InfFile> parse(std::string_view text, std::string_view fileName, InfError* error,
                                      std::uint16_t languageId = 0x0409);
  // Reads and parses a host file; `fileName` names it in errors.
  static std::optional<InfFile> load(const std::filesystem::path& hostPath, std::string_view fileName,
                                     InfError* error, std::uint16_t languageId = 0x0409);

  const std::string& fileName() const { return fileName_; }
  const std::vector<InfSection>& sections() const { return sections_; }
  // The section of that name, case ignored; nothing when absent.
  const InfSection* section(std::string_view name) const;
  // The first line of a section with that key, case ignored.
  const InfLine* line(std::string_view section, std::string_view key) const;
  // The first field of that line (empty when it has none).
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

 private:
  std::string fileName_;
  std::vector<InfSection> sections_;
};

// Compares two INF names (sections, keys, ids) without regard to ASCII case.
bool infNamesEqual(std::string_view a, std::string_view b);

}  // namespace winsys
