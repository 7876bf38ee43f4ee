// SplitCommandLine: the program's own cutting of its command line. Every
// space and tab cuts (also inside double quotes), runs of them give no empty
// tokens, and once the last allowed token begins it runs to the end of the
// line, blanks and all. A token that begins with a double quote loses its
// first and its last character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace driversetup {

std::vector<std::string> splitCommandLine(std::string_view commandLine, std::size_t maxTokens);

}  // namespace driversetup
