// Where a run finds the file of an INCLUDE line, found the same way without
// a machine: the name is relative, looked for in the program's folder first
// and then in the script's, each part of it matched without regard to case
// when no entry has exactly that name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::check {

struct IncludeLookup {
  std::optional<std::filesystem::path> file;  // the file found
  std::string problem;                        // why there is none (the run's message)
};

// `name` is the INCLUDE parameter as the line gives it, in `codePage`.
IncludeLookup findIncludeFile(const std::vector<std::filesystem::path>& folders, std::string_view name,
                              std::uint32_t codePage);

}  // namespace tarvex::check
