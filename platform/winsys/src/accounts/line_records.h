// The password file and the credential store are files of one record a
// line, its fields separated by tabs. Both read them the same way: blank
// lines are skipped, and the first line a parser refuses ends the reading
// with that line's number, so the message names where the file is damaged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys::accounts {

// A record's fields: the line cut at every tab (an empty line is one
// empty field).
inline std::vector<std::string_view> splitTabs(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = text.find('\t');
    fields.push_back(text.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    text.remove_prefix(tab + 1);
  }
}

// `parse(line, &why)` gives a record or nothing with the reason. On a
// refused line: nothing, and `error` is "<where>, line N: <why>".
template <typename Record, typename Parse>
std::optional<std::vector<Record>> readLineRecords(std::string_view bytes, std::string_view where, Parse parse,
                                                   std::string* error) {
  std::vector<Record> records;
  std::size_t lineNumber = 0;
  while (!bytes.empty()) {
    ++lineNumber;
    const std::size_t end = bytes.find('\n');
    const std::string_view text = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (text.empty()) continue;
    std::string why;
    std::optional<Record> record = parse(text, &why);
    if (!record) {
      *error = std::string(where) + ", line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    }
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace winsys::accounts
