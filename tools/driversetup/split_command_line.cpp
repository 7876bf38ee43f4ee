#include "split_command_line.h"

namespace driversetup {
namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

std::string unquoted(std::string_view token) {
  if (token.empty() || token.front() != '"') return std::string(token);
  // The first and the last character go, whatever the last one is; a lone
  // quote gives an empty token.
  return token.size() < 2 ? std::string() : std::string(token.substr(1, token.size() - 2));
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line, std::size_t maxTokens) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (tokens.size() < maxTokens) {
    while (pos < line.size() && isSeparator(line[pos])) ++pos;
    if (pos >= line.size()) break;
    std::size_t end = pos;
    if (tokens.size() + 1 == maxTokens) {
      end = line.size();  // the last token takes the rest of the line
    } else {
      while (end < line.size() && !isSeparator(line[end])) ++end;
    }
    tokens.push_back(unquoted(line.substr(pos, end - pos)));
    pos = end;
  }
  return tokens;
}

}  // namespace driversetup
