// The tokens of MOF text, with the line each starts on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winsys::wmi {

enum class MofTokenKind { Identifier, String, Char, Number, Punct, End };

struct MofToken {
  MofTokenKind kind = MofTokenKind::End;
  std::string text;  // identifiers and numbers as written; strings and chars decoded; punctuation itself
  std::string raw;   // the token as written (a string with its quotes and escapes)
  int line = 0;
};

// Fails with the line and a message for an unclosed string or comment, an
// unknown escape or a character MOF has no use for.
bool tokenizeMof(std::string_view text, std::vector<MofToken>* tokens, int* errorLine, std::string* error);

}  // namespace winsys::wmi
