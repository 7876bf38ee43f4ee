/*
 * Translates between answer words and YesNoAnswer values. Parsing lowercases the text and accepts
 * whole words only, without trimming; "closed" has a name for output but is not accepted as input.
 */
#include <algorithm>
#include <cctype>

#include "winsys/ui_host.h"

namespace winsys {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<YesNoAnswer> parseYesNoAnswer(std::string_view text) {
  const std::string word = lowerAscii(text);
  if (word == "yes" || word == "y") return YesNoAnswer::Yes;
  if (word == "no" || word == "n") return YesNoAnswer::No;
  if (word == "timeout") return YesNoAnswer::Timeout;
  return std::nullopt;
}

const char* yesNoAnswerName(YesNoAnswer answer) {
  switch (answer) {
    case YesNoAnswer::Yes: return "yes";
    case YesNoAnswer::No: return "no";
    case YesNoAnswer::Timeout: return "timeout";
    case YesNoAnswer::Closed: return "closed";
  }
  return "no";
}

}  // namespace winsys
