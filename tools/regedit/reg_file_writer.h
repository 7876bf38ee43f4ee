// Writing .reg files as the registry editor writes them: the header, one
// block per key ("[path]", its values, a blank line), CR LF line ends, hex
// data wrapped with a backslash before column 80. Version 5 files are
// UTF-16LE with a byte-order mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reg_file.h"
#include "reg_text.h"

namespace regfile {

class RegFileWriter {
 public:
  RegFileWriter(RegFormat format, std::uint32_t codePage);

  // Appends one key's block. False, with `error` naming the key or value,
  // when its text cannot be written in a Unicode file.
  bool addKey(std::string_view path, const std::vector<winsys::RegValue>& values, std::string* error);
  // The whole file so far.
  const std::string& bytes() const { return out_; }

  // One value line (without the line end) in code-page text; public for
  // the tests.
  std::string valueLine(const winsys::RegValue& value, bool* convertible);

 private:
  bool appendLine(std::string_view line);

  RegFormat format_;
  std::uint32_t codePage_;
  TextConverter toUnicode_;
  std::string out_;
};

}  // namespace regfile
