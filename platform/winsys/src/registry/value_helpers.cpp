// Conversions between C++ values and the bytes the registry stores.
#include <cstdio>
#include <string>

#include "winsys/registry.h"

namespace winsys {

namespace {

// Only ASCII a to z is folded, without regard to locale, so any other byte must match exactly. The
// length check comes first so that b[i] stays in range.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

struct PredefinedName {
  HKEY key;
  const char* name;
  const char* shortName;
};

constexpr PredefinedName kPredefined[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA", "HKPD"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA", "HKDD"},
};

}  // namespace

// The terminating NUL counts as data: "ab" becomes three bytes and empty text becomes one.
std::vector<std::uint8_t> regString(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Stores the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
std::vector<std::uint8_t> regDword(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Takes exactly four bytes of one of the two DWORD types; for anything else it returns false and
// leaves *number unwritten.
bool regValueAsDword(const RegValue& value, std::uint32_t* number) {
  if (value.data.size() != 4) return false;
  const auto& d = value.data;
  // The top byte is cast before its shift because it would otherwise promote to int, where 0x80 <<
  // 24 does not fit.
  if (value.type == REG_DWORD) {
    *number = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
    return true;
  }
  if (value.type == REG_DWORD_BIG_ENDIAN) {
    *number = d[3] | (d[2] << 8) | (d[1] << 16) | (static_cast<std::uint32_t>(d[0]) << 24);
    return true;
  }
  return false;
}

// A valid DWORD comes out in decimal, so the REG_DWORD bytes 10 00 00 00 give "16". Every other
// value, including a DWORD of the wrong length, is read as text up to its first NUL, or whole if
// it has none. A multi-string therefore yields its first string only.
std::string regValueAsString(const RegValue& value) {
  std::uint32_t number = 0;
  if (regValueAsDword(value, &number)) return std::to_string(number);
  std::string text(value.data.begin(), value.data.end());
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The type is not checked; only the bytes count. 61 00 62 00 00 gives "a" and "b", and bytes after
// the empty string are ignored.
std::vector<std::string> regMultiStrings(const RegValue& value) {
  std::vector<std::string> strings;
  std::string current;
  for (std::uint8_t byte : value.data) {
    if (byte != 0) {
      current.push_back(static_cast<char>(byte));
      continue;
    }
    if (current.empty()) break;  // the empty string ends the list
    strings.push_back(std::move(current));
    // A moved-from string has unspecified contents, so it is emptied before the next string
    // collects in it.
    current.clear();
  }
  if (!current.empty()) strings.push_back(std::move(current));  // a list without its final NULs
  return strings;
}

// Each string gets its own NUL and one more closes the list, so an empty list is a single zero
// byte. Strings should not be empty, since regMultiStrings stops at the first empty one.
std::vector<std::uint8_t> regMultiString(const std::vector<std::string>& strings) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& text : strings) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

// The type number is the index into kNames, so the order of the names matters. Type 11 gives
// "REG_QWORD", while 12 is past the end and gives "REG_0xC".
std::string regTypeName(std::uint32_t type) {
  static const char* const kNames[] = {"REG_NONE",
                                       "REG_SZ",
                                       "REG_EXPAND_SZ",
                                       "REG_BINARY",
                                       "REG_DWORD",
                                       "REG_DWORD_BIG_ENDIAN",
                                       "REG_LINK",
                                       "REG_MULTI_SZ",
                                       "REG_RESOURCE_LIST",
                                       "REG_FULL_RESOURCE_DESCRIPTOR",
                                       "REG_RESOURCE_REQUIREMENTS_LIST",
                                       "REG_QWORD"};
  if (type < sizeof kNames / sizeof kNames[0]) return kNames[type];
  char text[24];
  std::snprintf(text, sizeof text, "REG_0x%X", static_cast<unsigned>(type));
  return text;
}

// Accepts the long or the short name in any case, and returns 0 when neither matches.
HKEY predefinedKeyFromName(std::string_view name) {
  for (const PredefinedName& entry : kPredefined) {
    if (equalsIgnoringCase(name, entry.name) || equalsIgnoringCase(name, entry.shortName)) return entry.key;
  }
  return 0;
}

// Gives the long name only, as a string literal the caller must not free, or nullptr for a key
// outside the table.
const char* predefinedKeyName(HKEY key) {
  for (const PredefinedName& entry : kPredefined) {
    if (entry.key == key) return entry.name;
  }
  return nullptr;
}

}  // namespace winsys
