/*
 * Cuts MOF text into tokens in one pass from left to right. The tokenizer skips white space and
 * comments, chooses the kind of token by its first character and leaves quoted text to a helper
 * that decodes the escapes. The line counter moves only at newlines in the main loop and in block
 * comments, because a quoted text may not contain a raw newline. The list ends with an End token,
 * which the parser needs.
 */
#include "wmi/mof_lexer.h"

#include <cctype>
#include <cstdio>

namespace winsys::wmi {
namespace {

// The cast matters: a negative char passed to isalpha is undefined behaviour.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads the body of a quoted string or char starting after its opening
// quote; `pos` ends after the closing quote.
bool readQuoted(std::string_view text, std::size_t& pos, char quote, std::string* decoded, std::string* error) {
  while (pos < text.size() && text[pos] != quote) {
    char c = text[pos];
    // Refusing the newline here also keeps the caller's line count right, as this function does
    // not count lines.
    if (c == '\n') {
      *error = "the string is not closed on its line";
      return false;
    }
    if (c != '\\') {
      *decoded += c;
      ++pos;
      continue;
    }
    if (pos + 1 >= text.size()) break;
    const char escape = text[pos + 1];
    pos += 2;
    switch (escape) {
      case '\\': *decoded += '\\'; break;
      case '"': *decoded += '"'; break;
      case '\'': *decoded += '\''; break;
      case 'n': *decoded += '\n'; break;
      case 't': *decoded += '\t'; break;
      case 'r': *decoded += '\r'; break;
      case 'b': *decoded += '\b'; break;
      case 'f': *decoded += '\f'; break;
      case 'x':
      case 'X': {
        unsigned value = 0;
        int digits = 0;
        // Up to four digits are taken as one number, so \x0041 gives 0x41, but \x41BC is refused
        // because it exceeds 0xFF.
        while (pos < text.size() && digits < 4 && std::isxdigit(static_cast<unsigned char>(text[pos]))) {
          // Each digit shifts the value by 16: for \x4a it is 4, then 4 * 16 + 10 = 74, the letter
          // J.
          value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(text[pos]))
                                                         ? text[pos] - '0'
                                                         : std::tolower(static_cast<unsigned char>(text[pos])) - 'a' + 10);
          ++pos;
          ++digits;
        }
        if (digits == 0 || value > 0xFF) {
          *error = "the escape \\x needs one or two hex digits naming a byte";
          return false;
        }
        *decoded += static_cast<char>(value);
        break;
      }
      default:
        *error = std::string("unknown escape \\") + escape + " in a string";
        return false;
    }
  }
  if (pos >= text.size()) {
    *error = "the string is not closed before the end of the file";
    return false;
  }
  ++pos;  // the closing quote
  return true;
}

}  // namespace

// Tokens are appended to the list, and those read before a failure stay in it; errorLine and error
// are written only on failure.
bool tokenizeMof(std::string_view text, std::vector<MofToken>* tokens, int* errorLine, std::string* error) {
  int line = 1;
  std::size_t pos = 0;
  auto fail = [&](int at, std::string message) {
    *errorLine = at;
    *error = std::move(message);
    return false;
  };
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\n') {
      ++line;
      ++pos;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos;
      continue;
    }
    if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
      continue;
    }
    if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
      // The opening line is kept because the loop advances line, and an unclosed comment is
      // reported where it starts.
      const int start = line;
      pos += 2;
      while (pos + 1 < text.size() && !(text[pos] == '*' && text[pos + 1] == '/')) {
        if (text[pos] == '\n') ++line;
        ++pos;
      }
      if (pos + 1 >= text.size()) return fail(start, "the comment that starts here is not closed");
      pos += 2;
      continue;
    }
    MofToken token;
    token.line = line;
    const std::size_t start = pos;
    if (isIdentifierStart(c)) {
      while (pos < text.size() && isIdentifierChar(text[pos])) ++pos;
      token.kind = MofTokenKind::Identifier;
      token.text = std::string(text.substr(start, pos - start));
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               ((c == '-' || c == '+' || c == '.') && pos + 1 < text.size() &&
                std::isdigit(static_cast<unsigned char>(text[pos + 1])))) {
      ++pos;
      // Letters are taken along so that 0x1F or 101b stays one token, and a sign only directly
      // after e or E, as in 1.5e-3. Whether the result is a valid number is not checked here.
      while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '.' ||
                                   ((text[pos] == '-' || text[pos] == '+') &&
                                    (text[pos - 1] == 'e' || text[pos - 1] == 'E'))))
        ++pos;
      token.kind = MofTokenKind::Number;
      token.text = std::string(text.substr(start, pos - start));
    } else if (c == '"' || c == '\'') {
      ++pos;
      std::string message;
      if (!readQuoted(text, pos, c, &token.text, &message)) return fail(token.line, message);
      token.kind = c == '"' ? MofTokenKind::String : MofTokenKind::Char;
      // The size is measured after decoding, so '\n' counts as one character, while a character of
      // several UTF-8 bytes is refused.
      if (token.kind == MofTokenKind::Char && token.text.size() != 1)
        return fail(token.line, "a character literal holds exactly one character");
    } else if (std::string_view("[](){},;:=#").find(c) != std::string_view::npos) {
      ++pos;
      token.kind = MofTokenKind::Punct;
      token.text = std::string(1, c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      char shown[8];
      if (byte >= 0x20 && byte < 0x7F)
        return fail(line, std::string("unexpected character '") + c + "'");
      std::snprintf(shown, sizeof shown, "0x%02X", byte);
      return fail(line, std::string("unexpected byte ") + shown);
    }
    token.raw = std::string(text.substr(start, pos - start));
    tokens->push_back(std::move(token));
  }
  // The End token carries the last line, so an error about a text that stops too early still has a
  // line to point to.
  MofToken end;
  end.line = line;
  tokens->push_back(end);
  return true;
}

}  // namespace winsys::wmi
