// A .reg file as the list of changes it asks for, in file order, each with
// the line it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The bounds a file is read within. Names are bounded by what the registry
// takes. A value's data is at most 1 MB in the registry of these systems,
// whose text (hex bytes in UTF-16) stays well below `maxLineBytes`, and a
// whole registry is about 100 MB at most; a longer line or a larger file is
// refused before it fills the memory.
struct RegLimits {
  std::size_t maxValueNameChars = winsys::kMaxValueNameCharsNt;  // kMaxValueNameChars95 on the 95 family
  std::size_t maxLineBytes = 8u << 20;                          // a physical line, and a value's continued lines
  std::uint64_t maxFileBytes = 256ull << 20;
};

// The first line that is not blank is the header; longer than this, it is
// none.
inline constexpr std::size_t kMaxHeaderLineBytes = 4096;

// Where the bytes come from: fills `buffer` with up to `size` bytes and
// returns how many, 0 at the end of the input, -1 when reading failed
// (errno says why).
using ByteSource = std::function<long(char* buffer, std::size_t size)>;

// Reads a .reg file piece by piece. Names and strings come out in `codePage`.
std::optional<RegFile> readRegFile(const ByteSource& source, std::uint32_t codePage, const RegLimits& limits,
                                   RegFileError* error);
// The same from bytes in memory.
std::optional<RegFile> parseRegFile(std::span<const std::uint8_t> bytes, std::uint32_t codePage,
                                    RegFileError* error, const RegLimits& limits = {});

}  // namespace regfile
