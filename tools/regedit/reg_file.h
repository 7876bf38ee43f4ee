// A .reg file as the list of changes it asks for, in file order, each with
// the line it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "winsys/registry.h"

namespace regfile {

enum class RegFormat {
  Regedit4,  // "REGEDIT4": text in the machine's code page
  Version5,  // "Windows Registry Editor Version 5.00": Unicode text
};

inline constexpr const char* kRegedit4Header = "REGEDIT4";
inline constexpr const char* kVersion5Header = "Windows Registry Editor Version 5.00";

struct RegChange {
  enum class Kind {
    OpenKey,      // [KEY]: create or open; the values that follow go there
    DeleteKey,    // [-KEY]: the key and everything below it
    SetValue,     // "name"=data, @=data
    DeleteValue,  // "name"=-, @=-
  };
  Kind kind = Kind::OpenKey;
  int line = 0;
  winsys::HKEY root = 0;   // the key's predefined root
  std::string keyPath;     // the full name as written: "HKEY_LOCAL_MACHINE\SOFTWARE\Foo"
  std::string subKey;      // the part below the root: "SOFTWARE\Foo"
  winsys::RegValue value;  // SetValue and DeleteValue (name only)
};

struct RegFile {
  RegFormat format = RegFormat::Regedit4;
  std::vector<RegChange> changes;
};

// Where and why a file was refused.
struct RegFileError {
  int line = 0;  // 1-based; 0 when the whole file is at fault
  std::string message;
  std::string describe() const;  // "line 7: ..."
};

// Reads a .reg file's bytes. Names and strings come out in `codePage`.
std::optional<RegFile> parseRegFile(std::span<const std::uint8_t> bytes, std::uint32_t codePage,
                                    RegFileError* error);

}  // namespace regfile
