// A word for a command line the test hands to the shell: in single quotes,
// an embedded quote closed, escaped and reopened, so that no character of
// it means anything to the shell.
#pragma once

#include <string>

namespace halvane::test {

inline std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace halvane::test
