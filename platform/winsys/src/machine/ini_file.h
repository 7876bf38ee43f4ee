// machine.ini: a small INI file that keeps its sections and keys in the order
// they were written. Values with leading or trailing blanks are quoted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winsys::machine {

class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };

  // Reads a file; on failure returns nothing and sets `error` to a text that
  // names the file and, for bad syntax, the line.
  static std::optional<IniFile> load(const std::filesystem::path& file, std::string* error);
  static std::optional<IniFile> parse(std::string_view text, const std::string& origin,
                                      std::string* error);

  // Writes to a temporary file and renames it over `file`, so that a reader
  // sees either the old or the new file, never a part.
  bool save(const std::filesystem::path& file, std::string* error) const;
  std::string text() const;

  // Section and key names compare without regard to ASCII case.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string getOr(std::string_view section, std::string_view key, std::string_view fallback) const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  void removeKey(std::string_view section, std::string_view key);
  void removeSection(std::string_view section);
  const Section* section(std::string_view name) const;
  const std::vector<Section>& sections() const { return sections_; }

 private:
  Section* findSection(std::string_view name);
  std::vector<Section> sections_;
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace winsys::machine
