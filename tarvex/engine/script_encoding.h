// How a script file's bytes become script lines in the machine's code page.
//
// A file without a byte-order mark is in the code page already and is taken
// byte for byte. A file that starts with the UTF-8 byte-order mark (EF BB BF)
// is UTF-8: the mark is dropped and every line is converted to the code
// page, so that a script written by a UTF-8 editor names C:\Déjà as the
// machine does. A character the code page has no equivalent for makes the
// whole file unreadable, with an error naming the line: put in a substitute
// instead, and a path or a value would silently name something else. Each
// file follows its own rule, so a UTF-8 script may include one in the code
// page and the other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/script_text.h"

namespace tarvex {

// Why a UTF-8 script cannot be held in the code page.
struct ScriptDecodeError {
  std::size_t line = 0;         // 1 for the file's first line
  std::uint32_t codePoint = 0;  // the character without an equivalent; 0 for bytes that are not UTF-8
  // "line 3: U+00FC has no equivalent in code page 1251", or "line 3: the
  // bytes are not UTF-8". ASCII only, so that it reads the same in the code
  // page and on the terminal.
  std::string text;
};

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The lines of a script file's bytes (as splitScriptText: line ends CR, LF
// or CR LF, the text stops at the first NUL byte), in `codePage`. Nothing,
// with `error` set, when a UTF-8 file does not fit the code page.
std::optional<StringList> decodeScriptBytes(std::string_view bytes, std::uint32_t codePage, ScriptDecodeError* error);

}  // namespace tarvex
