/*
 * Converts between the text of a script and the type and bytes of a registry value. A type word is
 * looked up first; the type then picks the conversion, storedFormOf for writing and textOfStored
 * for reading. Dates, times and floats go through a double in both directions and share its 8-byte
 * form, while the regional settings in the context decide how their text is parsed and formatted.
 * An empty result means the conversion failed, which the registry commands treat as fatal.
 */
#include "commands/registry_value_types.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <ctime>

#include "engine/text_rules.h"

namespace tarvex {
namespace {

// The longest BINARY value a read accepts.
constexpr std::size_t kMaxBinaryRead = 255;

std::vector<std::uint8_t> textBytes(std::string_view text) { return {text.begin(), text.end()}; }

// A missing value, another registry type or a length other than 4 bytes all give nothing, so
// INTEGER and BOOLEAN reads fail alike for each.
std::optional<std::uint32_t> dwordOf(const winsys::RegValue* value) {
  if (!value || value->type != winsys::REG_DWORD || value->data.size() != 4) return std::nullopt;
  std::uint32_t number = 0;
  if (!winsys::regValueAsDword(*value, &number)) return std::nullopt;
  return number;
}

// The length is checked by doubleFromBytes, so a REG_BINARY value of any size may be passed in.
std::optional<double> eightByteDouble(const winsys::RegValue* value) {
  if (!value || value->type != winsys::REG_BINARY) return std::nullopt;
  return doubleFromBytes(value->data);
}

}  // namespace

namespace {

constexpr ScriptValueTypeWord kWords[] = {
    {"INTEGER", ScriptValueType::Integer, "REG_DWORD", "decimal, or \"$\" and hexadecimal digits"},
    {"BOOLEAN", ScriptValueType::Boolean, "REG_DWORD 1 or 0", "exactly \"TRUE\" is 1; read as TRUE/FALSE"},
    {"BINARY", ScriptValueType::Binary, "REG_BINARY", "the text's bytes; read up to the first zero, at most 255 bytes"},
    {"STRING", ScriptValueType::String, "REG_SZ", "the text; REG_EXPAND_SZ is read unexpanded"},
    {"DATE", ScriptValueType::Date, "REG_BINARY, 8 bytes", "the user's short date"},
    {"DATETIME", ScriptValueType::DateTime, "REG_BINARY, 8 bytes", "the user's date and time; read in the NOW form"},
    {"TIME", ScriptValueType::Time, "REG_BINARY, 8 bytes", "the user's time; read in the long time format"},
    {"FLOAT", ScriptValueType::Float, "REG_BINARY, 8 bytes",
     "the user's decimal separator; read with 15 significant digits"},
};

}  // namespace

const std::span<const ScriptValueTypeWord> kScriptValueTypeWords = kWords;

std::optional<ScriptValueType> scriptValueType(std::string_view upperWord) {
  for (const ScriptValueTypeWord& word : kWords)
    if (word.word == upperWord) return word.type;
  return std::nullopt;
}

std::vector<std::uint8_t> doubleBytes(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::vector<std::uint8_t> bytes(8);
  // Shifting fixes the byte order whatever the host's is: 1.0 has the bits 3FF0000000000000 and
  // becomes 00 00 00 00 00 00 F0 3F.
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return bytes;
}

std::optional<double> doubleFromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t bits = 0;
  // Each byte is widened before the shift, because a shift of up to 56 bits does not fit an int.
  for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

std::optional<std::uint32_t> parseIntegerText(std::string_view text) {
  // The cast keeps the bit pattern of a negative number: -1 becomes FFFFFFFF.
  if (auto number = parseWholeNumber(text)) return static_cast<std::uint32_t>(*number);
  // A hexadecimal pattern with the top bit set, as registry flags are written.
  if (text.size() < 2 || text.size() > 9 || text.front() != '$') return std::nullopt;
  std::uint32_t pattern = 0;
  const char* first = text.data() + 1;
  const char* last = text.data() + text.size();
  // At most eight digits get here, so the number cannot overflow. Parsing into an unsigned type
  // refuses a minus sign, and the test of the end refuses trailing characters: $1F gives 31, $1G
  // gives nothing.
  const auto [end, error] = std::from_chars(first, last, pattern, 16);
  if (error != std::errc() || end != last) return std::nullopt;
  return pattern;
}

std::optional<StoredValue> storedFormOf(ScriptValueType type, std::string_view text, const ValueTextContext& context) {
  const winsys::RegionalSettings& regional = context.regional;
  // Filled only by the four types stored as a double; the other cases return their own result.
  std::optional<double> eightBytes;
  switch (type) {
    case ScriptValueType::Integer: {
      const auto number = parseIntegerText(text);
      if (!number) return std::nullopt;
      return StoredValue{winsys::REG_DWORD, winsys::regDword(*number)};
    }
    case ScriptValueType::Boolean:
      // No text fails here: "true", "1" and an empty text are all stored as 0.
      return StoredValue{winsys::REG_DWORD, winsys::regDword(text == "TRUE" ? 1 : 0)};
    case ScriptValueType::Binary: return StoredValue{winsys::REG_BINARY, textBytes(text)};
    case ScriptValueType::String: return StoredValue{winsys::REG_SZ, winsys::regString(text)};
    case ScriptValueType::Date: eightBytes = winsys::parseDate(regional, text, context.currentYear); break;
    case ScriptValueType::DateTime: eightBytes = winsys::parseDateTime(regional, text, context.currentYear); break;
    case ScriptValueType::Time: eightBytes = winsys::parseTime(regional, text); break;
    case ScriptValueType::Float: eightBytes = winsys::parseFloat(regional, text); break;
  }
  if (!eightBytes) return std::nullopt;
  return StoredValue{winsys::REG_BINARY, doubleBytes(*eightBytes)};
}

std::optional<std::string> textOfStored(ScriptValueType type, const winsys::RegValue* value,
                                        const ValueTextContext& context) {
  const winsys::RegionalSettings& regional = context.regional;
  switch (type) {
    case ScriptValueType::Integer: {
      const auto number = dwordOf(value);
      if (!number) return std::nullopt;
      // Read back as signed, so FFFFFFFF gives -1 and a value written as $80000000 reads as
      // -2147483648.
      return std::to_string(static_cast<std::int32_t>(*number));
    }
    case ScriptValueType::Boolean: {
      const auto number = dwordOf(value);
      if (!number) return std::nullopt;
      return std::string(*number != 0 ? "TRUE" : "FALSE");
    }
    case ScriptValueType::Binary: {
      // For BINARY and STRING a missing value is empty text, not a failure as it is for the other
      // types.
      if (!value) return std::string();
      if (value->type != winsys::REG_BINARY || value->data.size() > kMaxBinaryRead) return std::nullopt;
      const auto& bytes = value->data;
      // Without a zero byte the search ends at the end of the data and the whole value is taken;
      // 41 42 00 43 gives "AB".
      const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
      return std::string(bytes.begin(), zero);
    }
    case ScriptValueType::String: {
      if (!value) return std::string();
      if (value->type != winsys::REG_SZ && value->type != winsys::REG_EXPAND_SZ) return std::nullopt;
      return winsys::regValueAsString(*value);
    }
    case ScriptValueType::Float: {
      const auto number = eightByteDouble(value);
      if (!number) return std::nullopt;
      return winsys::formatGeneralFloat(regional, *number, 15);
    }
    case ScriptValueType::Date:
    case ScriptValueType::DateTime:
    case ScriptValueType::Time: {
      const auto serial = eightByteDouble(value);
      if (!serial) return std::nullopt;
      // The three types share one decoding and differ only in the format: 1.5 is noon on 31
      // December 1899, of which DATE shows the day and TIME the hour.
      const auto when = winsys::decodeDateTime(*serial);
      if (!when) return std::nullopt;
      if (type == ScriptValueType::Date) return winsys::formatShortDate(regional, *when);
      if (type == ScriptValueType::Time) return winsys::formatLongTime(regional, *when);
      return winsys::formatDateTime(regional, *when);
    }
  }
  return std::nullopt;
}

}  // namespace tarvex
