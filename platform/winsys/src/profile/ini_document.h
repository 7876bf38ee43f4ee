// An INI file held as its lines, so that a change touches only the lines it
// concerns and comments, blank lines and the order of everything else stay
// as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys::profile {

class IniDocument {
 public:
  explicit IniDocument(std::uint32_t codePage) : codePage_(codePage) {}

  // Lines end at LF; a CR before it is dropped.
  void parse(std::string_view bytes);
  // Every line followed by CR LF.
  std::string serialize() const;

  // The value of the first matching key of the first matching section;
  // nothing when missing or when the key's line carries no "=".
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::vector<std::string> sectionNames() const;
  std::vector<std::string> keyNames(std::string_view section) const;

  // Each returns whether the document changed.
  bool setValue(std::string_view section, std::string_view key, std::string_view value);
  bool deleteKey(std::string_view section, std::string_view key);
  bool deleteSection(std::string_view section);

 private:
  enum class Kind { Blank, Comment, Header, Entry };
  struct Line {
    std::string text;
    Kind kind = Kind::Blank;
    std::string name;                  // section name (Header) or key (Entry)
    std::optional<std::string> value;  // Entry: text after "=", trimmed
  };
  struct SectionSpan {
    size_t header;  // index of the header line
    size_t end;     // one past its last line
  };

  static Line classify(std::string text);
  std::vector<SectionSpan> sections() const;
  bool sameName(std::string_view a, std::string_view b) const;

  std::uint32_t codePage_;
  std::vector<Line> lines_;
};

std::string_view trimBlanks(std::string_view text);

}  // namespace winsys::profile
