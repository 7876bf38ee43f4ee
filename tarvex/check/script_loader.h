// The script as the checker sees it: read, cleaned and split as a run reads
// it, with every INCLUDE file put in after its INCLUDE line as a run would
// put it there, and each line knowing the file and the physical line it
// came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "check/finding.h"

namespace tarvex::check {

struct ScriptLocation {
  std::filesystem::path programDirectory;  // where a run looks for INCLUDE files first
  std::uint32_t codePage = 1252;
};

struct CheckedLine {
  std::string text;        // the cleaned line, in the code page
  std::string shownText;   // the line as it stands in the file, UTF-8
  std::size_t file = 0;    // index into LoadedScript::files
  int lineNumber = 0;      // physical line in that file, from 1
  bool includeLeftOut = false;  // an INCLUDE line whose file is not put in after it
};

// A finding that belongs before the line at `beforeLine` of the loaded
// script (the line it is about).
struct PlacedFinding {
  std::size_t line = 0;
  Finding finding;
};

struct LoadedScript {
  std::vector<std::string> files;  // display names; the script first
  std::vector<CheckedLine> lines;
  // An INCLUDE whose file could not be put in (a name built from a variable,
  // a file not found): labels may be in it, so missing labels are not told.
  bool includeLeftOut = false;
  std::vector<PlacedFinding> findings;
  bool readable = true;  // false: the script itself could not be read (one finding says why)
};

LoadedScript loadScriptForCheck(const std::filesystem::path& script, const ScriptLocation& location);

}  // namespace tarvex::check
