// Passwords stay out of the log. A command whose parameter is a password
// (NET_CONNECT's third) has that parameter masked in the echoed script line
// and in the debug trace, and a password a command used is masked wherever
// else it shows when the log file is written (the line that put it in a
// variable, the variable dump).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/script_text.h"

namespace tarvex {

inline constexpr std::string_view kMaskedText = "********";

// True when parameter `index` (from 0) of `keyword` (upper case) is a password.
bool isSecretParam(std::string_view keyword, std::size_t index);

// The script line as the log shows it: `line` itself, or, for a command
// with a password parameter, the line rebuilt from its parts with that
// parameter masked (the keyword and the other parameters as written).
std::string echoedLine(std::string_view line, std::string_view upperKeyword, const StringList& rawParams);

// `text` with every occurrence of each secret masked.
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace tarvex
