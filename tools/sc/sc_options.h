// sc's command line: `sc [--machine DIR] COMMAND NAME [key= value]...`.
// Options are written as Windows' sc takes them, "start= auto" (two
// words) or "start=auto" (one); keys compare without regard to case.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sc_tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct ScCommand {
  std::optional<std::filesystem::path> machineDir;
  std::string command;                         // lower case: query, start, stop, ...
  std::vector<std::string> words;              // the name and other plain words
  std::map<std::string, std::string> options;  // lower-case key without '=' -> value
};

// Nothing and `error` set when the line is malformed (a key without value,
// a key given twice, --machine without a directory).
std::optional<ScCommand> parseScCommand(const std::vector<std::string>& args, std::string* error);

void printUsage(std::FILE* out);

}  // namespace sc_tool
