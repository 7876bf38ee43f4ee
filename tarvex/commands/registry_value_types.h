// The eight value types of the registry scripts: how a data text becomes the
// stored registry form, and how a stored value becomes text again.
//
//   INTEGER   REG_DWORD            decimal, or "$" and hexadecimal digits
//   BOOLEAN   REG_DWORD 1 or 0     exactly "TRUE" is 1; read as TRUE/FALSE
//   BINARY    REG_BINARY           the text's bytes; read up to the first zero, at most 255 bytes
//   STRING    REG_SZ               the text; REG_EXPAND_SZ is read unexpanded
//   DATE      REG_BINARY, 8 bytes  the user's short date
//   DATETIME  REG_BINARY, 8 bytes  the user's date and time; read in the NOW form
//   TIME      REG_BINARY, 8 bytes  the user's time; read in the long time format
//   FLOAT     REG_BINARY, 8 bytes  the user's decimal separator; read with 15 significant digits
//
// The 8-byte forms are an IEEE 754 double in little-endian byte order; for
// the dates and times it counts days since 30 December 1899, the time of day
// as the fraction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/regional.h"
#include "winsys/registry.h"

namespace tarvex {

enum class ScriptValueType { Integer, Boolean, Binary, String, Date, DateTime, Time, Float };

// One type word: how its data is stored and how it reads back (the table
// above, which the script reference prints).
struct ScriptValueTypeWord {
  std::string_view word;
  ScriptValueType type;
  std::string_view storedAs;
  std::string_view text;
};
extern const std::span<const ScriptValueTypeWord> kScriptValueTypeWords;

// The type of an upper-cased type word; nothing for a word not in the table.
std::optional<ScriptValueType> scriptValueType(std::string_view upperWord);

// What the conversions need to know about the user.
struct ValueTextContext {
  winsys::RegionalSettings regional;
  int currentYear = 2000;  // for dates written without a year or with two digits
};

struct StoredValue {
  std::uint32_t type = winsys::REG_NONE;
  std::vector<std::uint8_t> data;
};

// The stored form of `text`; nothing when the text does not convert (not a
// number, not a date or time in the user's format).
std::optional<StoredValue> storedFormOf(ScriptValueType type, std::string_view text, const ValueTextContext& context);

// The text of a stored value (`value` is null when there is none); nothing
// when a value that the type needs is missing, or is of the wrong registry
// type or size, or holds a date out of the calendar's range.
std::optional<std::string> textOfStored(ScriptValueType type, const winsys::RegValue* value,
                                        const ValueTextContext& context);

// The 8-byte form of a double, and back (nothing unless exactly 8 bytes).
std::vector<std::uint8_t> doubleBytes(double value);
std::optional<double> doubleFromBytes(std::span<const std::uint8_t> bytes);

// The INTEGER data text: the scripts' whole numbers in 32 signed bits, and
// "$" with up to eight hexadecimal digits for any 32-bit pattern ($FFFFFFFF
// is -1, as the stored DWORD has it).
std::optional<std::uint32_t> parseIntegerText(std::string_view text);

}  // namespace tarvex
