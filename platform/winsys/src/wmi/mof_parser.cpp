// The MOF grammar for class declarations, by recursive descent over the
// tokens. Values (qualifier values, defaults) are kept as MOF text:
// strings re-quoted after adjacent ones are joined, numbers and other
// literals as written, arrays as "{a, b}".
#include <algorithm>
#include <array>
#include <cctype>

#include "winsys/mof_compiler.h"
#include "wmi/mof_lexer.h"

namespace winsys::wmi {

// Gives a.mof:12: message, or a.mof: message when the line is 0 because the error belongs to no
// single line.
std::string MofError::text() const {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

namespace {

constexpr std::array<std::string_view, 16> kCimTypes = {"string", "boolean", "sint8",   "uint8",   "sint16", "uint16",
                                                        "sint32", "uint32",  "sint64",  "uint64",  "real32", "real64",
                                                        "datetime", "char16", "object", "octetstring"};

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return asciiLower(a) == asciiLower(b); }

// Undoes the lexer's decoding, so that a value is MOF text again: a decoded a"b is written as
// "a\"b". Bytes without a case here are copied as they are.
std::string quote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      case '\r': quoted += "\\r"; break;
      default: quoted += c;
    }
  }
  return quoted + "\"";
}

// Uses the raw token, so a message shows a string with the quotes and escapes the user typed.
std::string describe(const MofToken& token) {
  switch (token.kind) {
    case MofTokenKind::End: return "the end of the file";
    case MofTokenKind::String: return "the string " + token.raw;
    default: return "'" + token.raw + "'";
  }
}

class Parser {
 public:
  Parser(std::vector<MofToken> tokens, std::string fileName) : tokens_(std::move(tokens)), file_(std::move(fileName)) {}

  // Classes read before an error are already in the output by then; parseMof therefore passes a
  // list of its own and hands it on only on success.
  bool parse(std::vector<MofClass>* classes, MofError* error) {
    while (peek().kind != MofTokenKind::End) {
      if (isPunct("#")) {
        if (!parsePragma()) break;
        continue;
      }
      MofClass parsed;
      if (!parseClass(&parsed)) break;
      classes->push_back(std::move(parsed));
    }
    if (failed_) {
      *error = error_;
      return false;
    }
    return true;
  }

 private:
  // Looking past the end gives the last token again. This needs a list that is not empty, which
  // the End token of tokenizeMof ensures.
  const MofToken& peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  // Stays on the End token instead of running past it, so loops that wait for a closing bracket
  // see End and fail. The reference remains valid because the token list does not change during
  // parsing.
  const MofToken& next() {
    const MofToken& token = peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return token;
  }
  // The kind is compared too, so the string "{" is not mistaken for a brace.
  bool isPunct(std::string_view p, std::size_t ahead = 0) const {
    return peek(ahead).kind == MofTokenKind::Punct && peek(ahead).text == p;
  }
  // Keywords reach the parser as plain identifiers and match in any case, so class, Class and
  // CLASS are the same.
  bool isWord(std::string_view word) const {
    return peek().kind == MofTokenKind::Identifier && equalsIgnoringCase(peek().text, word);
  }

  // Returns false in every case, so that callers can write return fail(...). Only the first error
  // is kept, as it is the one nearest to the cause.
  bool fail(int line, std::string message) {
    if (!failed_) {
      failed_ = true;
      error_ = {file_, line, std::move(message)};
    }
    return false;
  }
  bool expectPunct(std::string_view p, std::string_view where) {
    if (isPunct(p)) {
      next();
      return true;
    }
    return fail(peek().line, "expected '" + std::string(p) + "' " + std::string(where) + ", found " + describe(peek()));
  }
  bool expectIdentifier(std::string_view what, std::string* out) {
    if (peek().kind != MofTokenKind::Identifier)
      return fail(peek().line, "expected " + std::string(what) + ", found " + describe(peek()));
    *out = next().text;
    return true;
  }

  bool parsePragma() {
    const int line = next().line;  // '#'
    if (!isWord("pragma")) return fail(line, "'#' must start a #pragma");
    next();
    std::string name;
    if (!expectIdentifier("the pragma's name", &name)) return false;
    // "#pragma autorecover" stands alone; the others take "(argument)".
    std::string argument;
    if (isPunct("(")) {
      next();
      if (peek().kind == MofTokenKind::String) {
        while (peek().kind == MofTokenKind::String) argument += next().text;
      } else if (peek().kind == MofTokenKind::Identifier) {
        argument = next().text;
      }
      if (!expectPunct(")", "to close #pragma " + name)) return false;
    }
    if (equalsIgnoringCase(name, "namespace")) {
      if (argument.empty()) return fail(line, "#pragma namespace needs a namespace in quotes");
      std::string ns = argument;
      for (char& c : ns)
        if (c == '/') c = '\\';
      // "\\.\root\cimv2" names the local server; a relative name is taken
      // from the current namespace, as the compiler does.
      if (ns.rfind("\\\\", 0) == 0) {
        // For \\.\root\cimv2 the next backslash is at index 3, so the server is the one character
        // "." and the rest is root\cimv2. Without a further backslash the rest is empty and is
        // refused below.
        const std::size_t cut = ns.find('\\', 2);
        const std::string server = ns.substr(2, cut == std::string::npos ? std::string::npos : cut - 2);
        if (server != ".") return fail(line, "#pragma namespace names the server " + server + "; only \\\\. (this machine) is served");
        ns = cut == std::string::npos ? std::string() : ns.substr(cut + 1);
      } else if (!equalsIgnoringCase(ns.substr(0, 4), "root") && ns.front() != '\\') {
        // With root\default as the current namespace, the name sub becomes root\default\sub.
        ns = namespace_ + "\\" + ns;
      }
      // Catches an argument of separators alone, such as "/", whose key is empty.
      if (namespaceKey(ns).empty()) return fail(line, "#pragma namespace names no namespace");
      namespace_ = ns;
      return true;
    }
    // These are accepted without effect, and their argument is dropped.
    if (equalsIgnoringCase(name, "autorecover") || equalsIgnoringCase(name, "locale")) return true;
    return fail(line, "unknown #pragma " + name + " (namespace, locale and autorecover are known)");
  }

  // A value: literals, joined strings, identifiers (enumeration names,
  // null, true, false), or an array of them in braces.
  bool parseValue(std::string* out, std::string_view where) {
    // Elements are read by parseScalar, so arrays do not nest. The input {1,2} becomes {1, 2}, and
    // {} is allowed, but a comma before the closing brace is an error because a value must follow
    // it.
    if (isPunct("{")) {
      next();
      std::string joined = "{";
      bool first = true;
      while (!isPunct("}")) {
        if (!first && !expectPunct(",", "between the values of an array")) return false;
        std::string element;
        if (!parseScalar(&element, where)) return false;
        joined += (first ? "" : ", ") + element;
        first = false;
      }
      next();
      *out = joined + "}";
      return true;
    }
    return parseScalar(out, where);
  }

  // Reads one value that is not an array. The strings "ab" "cd" come out as the single string
  // "abcd", quoted anew.
  bool parseScalar(std::string* out, std::string_view where) {
    const MofToken& token = peek();
    switch (token.kind) {
      case MofTokenKind::String: {
        std::string joined;
        while (peek().kind == MofTokenKind::String) joined += next().text;
        *out = quote(joined);
        return true;
      }
      // The raw form keeps the quotes of a character literal, so its first character still tells
      // it from an array.
      case MofTokenKind::Number:
      case MofTokenKind::Char:
      case MofTokenKind::Identifier:
        *out = next().raw;
        return true;
      default:
        return fail(token.line, "expected a value " + std::string(where) + ", found " + describe(token));
    }
  }

  // "[name, name(value), name{v1, v2}, name : flavor]"
  bool parseQualifiers(std::vector<Qualifier>* out) {
    // Qualifiers are optional: without a bracket the list stays empty and nothing is consumed. An
    // empty pair of brackets is an error, since a name must follow the opening one.
    if (!isPunct("[")) return true;
    const int line = next().line;
    for (;;) {
      Qualifier qualifier;
      if (!expectIdentifier("a qualifier name", &qualifier.name)) return false;
      for (const auto& seen : *out)
        if (equalsIgnoringCase(seen.name, qualifier.name))
          return fail(peek().line, "qualifier " + qualifier.name + " is given twice");
      if (isPunct("(")) {
        next();
        if (!parseValue(&qualifier.value, "for qualifier " + qualifier.name)) return false;
        if (!expectPunct(")", "after the value of qualifier " + qualifier.name)) return false;
      } else if (isPunct("{")) {
        // The brace is not consumed here because parseValue needs it to recognise the array.
        if (!parseValue(&qualifier.value, "for qualifier " + qualifier.name)) return false;
      } else {
        // A bare name is a switch: [key] is stored as key with the value true.
        qualifier.value = "true";
      }
      // Flavors ("ToSubclass", "Amended") say how a qualifier propagates; the
      // repository keeps none of that.
      if (isPunct(":")) {
        next();
        std::string flavor;
        // Several flavors follow one colon, separated by blanks; each is read and dropped until
        // something other than a name comes.
        do {
          if (!expectIdentifier("a qualifier flavor", &flavor)) return false;
        } while (peek().kind == MofTokenKind::Identifier);
      }
      out->push_back(std::move(qualifier));
      if (isPunct(",")) {
        next();
        continue;
      }
      if (isPunct("]")) {
        next();
        return true;
      }
      return fail(peek().line, "expected ',' or ']' in the qualifier list that starts on line " + std::to_string(line) +
                                   ", found " + describe(peek()));
    }
  }

  bool parseClass(MofClass* out) {
    // With qualifiers this is the line of their opening bracket, otherwise that of the word class.
    // compileMof reports its own errors at this line.
    const int start = peek().line;
    ClassDeclaration decl;
    if (!parseQualifiers(&decl.qualifiers)) return false;
    if (isWord("instance")) return fail(peek().line, "instance declarations are not compiled here, only classes");
    if (!isWord("class")) return fail(peek().line, "expected a class declaration or #pragma, found " + describe(peek()));
    next();
    if (!expectIdentifier("the class name", &decl.name)) return false;
    if (isPunct(":")) {
      next();
      if (!expectIdentifier("the superclass name after ':'", &decl.superclass)) return false;
    }
    if (!expectPunct("{", "to open class " + decl.name)) return false;
    // The End check comes first so that a missing brace is reported at the start of the class, not
    // as a bad property type at the end of the file.
    while (!isPunct("}")) {
      if (peek().kind == MofTokenKind::End)
        return fail(start, "class " + decl.name + " is not closed with '};'");
      PropertyDeclaration property;
      // The property is not yet in decl, so the search for duplicates compares it only with those
      // before it.
      if (!parseProperty(decl, &property)) return false;
      decl.properties.push_back(std::move(property));
    }
    next();
    if (!expectPunct(";", "after the '}' of class " + decl.name)) return false;
    out->placed = {namespace_, std::move(decl)};
    out->line = start;
    return true;
  }

  // Reads qualifiers, type, an optional ref, name, optional array brackets, an optional default
  // and the closing semicolon, in that order.
  bool parseProperty(const ClassDeclaration& owner, PropertyDeclaration* out) {
    if (!parseQualifiers(&out->qualifiers)) return false;
    const int line = peek().line;
    if (!expectIdentifier("a property type", &out->type)) return false;
    // The result is used only after the look for ref, because the type of a reference is a class
    // name, which this list cannot confirm. Foo ref is stored as one type text.
    const bool known = std::any_of(kCimTypes.begin(), kCimTypes.end(),
                                   [&](std::string_view type) { return equalsIgnoringCase(type, out->type); });
    if (isWord("ref")) {
      next();
      out->type += " ref";
    } else if (!known) {
      return fail(line, "unknown type " + out->type + " in class " + owner.name +
                            " (a CIM type such as string, uint32, boolean, datetime, or CLASS ref)");
    }
    if (!expectIdentifier("the property name after its type", &out->name)) return false;
    // A parenthesis after the name marks a method, which gets a message of its own instead of a
    // complaint about a missing semicolon.
    if (isPunct("(")) return fail(line, "method " + out->name + " of class " + owner.name + ": methods are not compiled here");
    for (const auto& seen : owner.properties)
      if (equalsIgnoringCase(seen.name, out->name))
        return fail(line, "property " + out->name + " is declared twice in class " + owner.name);
    if (isPunct("[")) {
      next();
      if (peek().kind == MofTokenKind::Number) next();  // a fixed size is a hint only
      if (!expectPunct("]", "to close the array of property " + out->name)) return false;
      out->isArray = true;
    }
    if (isPunct("=")) {
      next();
      // After success the value is never empty, so looking at its first character below is
      // allowed; only an array starts with a brace.
      if (!parseValue(&out->defaultValue, "as the default of property " + out->name)) return false;
      if (out->isArray != (out->defaultValue.front() == '{') && out->defaultValue != "null")
        return fail(line, "the default of property " + out->name +
                              (out->isArray ? " must be an array in braces" : " cannot be an array"));
    }
    return expectPunct(";", "after property " + out->name);
  }

  std::vector<MofToken> tokens_;
  // Index of the next unread token; it stops at the End token.
  std::size_t pos_ = 0;
  std::string file_;
  std::string namespace_ = "root\\default";
  bool failed_ = false;
  MofError error_;
};

}  // namespace

// Runs the lexer over the whole text before the parser starts, so a bad character near the end is
// reported ahead of a grammar error near the beginning. The caller's list is replaced only on
// success.
bool parseMof(std::string_view text, const std::string& fileName, std::vector<MofClass>* classes, MofError* error) {
  std::vector<MofToken> tokens;
  int line = 0;
  std::string message;
  if (!tokenizeMof(text, &tokens, &line, &message)) {
    *error = {fileName, line, message};
    return false;
  }
  std::vector<MofClass> parsed;
  if (!Parser(std::move(tokens), fileName).parse(&parsed, error)) return false;
  *classes = std::move(parsed);
  return true;
}

}  // namespace winsys::wmi
