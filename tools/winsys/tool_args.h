// The command line of the winsys tool: the subcommand, its words and its
// --options, with the errors that end in exit status 2.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace winsys_tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct ParsedArgs {
  std::vector<std::string> words;                 // the arguments that are not options
  std::map<std::string, std::string> options;     // "--os" -> "w2k"
};

// Splits `args` into words and options; every option takes a value, given
// as "--name VALUE" or "--name=VALUE". Only options in `known` are accepted.
std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args,
                                    const std::set<std::string>& known, std::string* error);

// --machine DIR when given.
std::optional<std::filesystem::path> machineOption(const ParsedArgs& args);

// Prints "winsys: <message>" and the usage hint to stderr; returns kExitUsage.
int usageError(const std::string& message);
// Prints "winsys: <message>" to stderr; returns kExitFailed.
int failure(const std::string& message);
void printUsage(std::FILE* out);

}  // namespace winsys_tool
