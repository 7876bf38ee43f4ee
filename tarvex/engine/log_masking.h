// Passwords stay out of the log. A command whose parameter is a password
// (NET_CONNECT's third) has that parameter masked where it stands: in the
// echoed script line and in the debug trace. What the password was made of
// and made into is masked too when the log file is written: a variable its
// parameter referred to (and the variables that one was built from), and
// every variable built from such a variable, wherever the log shows its
// value (the line that set it, a traced parameter, a fatal error's message
// about the parameter, the variable dump).
//
// The password's text itself is never searched for in other lines: masking
// "Pack" inside "Service Pack 4" would show the password in the gap it
// leaves, and a password that is a common word would show wherever the
// word does. Whole values are masked, so that no mask tells what stood there.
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

// `text` with every occurrence of each secret masked. Only for a line known
// to show the secrets (a fatal error's message about a parameter that held
// one), never for the whole log.
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

// The variables a password reached, one flag per variable of `count`:
// `seeds` (those its parameter referred to), the parts they were built from
// (following `writtenFrom` back: writtenFrom[v] lists the variables whose
// values went into a value of v), and everything built from any of those
// (following it forward). A value that holds a part of a password is
// masked whole, even when most of it is other text: the mask hides more
// than it must rather than show a part.
std::vector<bool> secretVariables(std::size_t count, const std::vector<int>& seeds,
                                  const std::vector<std::vector<int>>& writtenFrom);

}  // namespace tarvex
