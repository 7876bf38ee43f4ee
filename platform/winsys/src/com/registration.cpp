// Class registration as the registry keeps it under HKEY_CLASSES_ROOT.
#include <cctype>
#include <cstdlib>

#include "winsys/com.h"
#include "winsys/privileges.h"
#include "winsys/registry.h"

namespace winsys::com {

namespace {

// A missing value and one of a type that holds no string look the same to the caller: both give an
// empty optional.
std::optional<std::string> stringValue(Registry& registry, HKEY key, std::string_view name) {
  RegValue value;
  if (registry.queryValue(key, name, &value) != ERROR_SUCCESS) return std::nullopt;
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ) return std::nullopt;
  return regValueAsString(value);
}

// %NAME% references of REG_EXPAND_SZ values, from the environment; unknown
// names stay as they are, as ExpandEnvironmentStrings leaves them. The
// value names a program to start: a process with raised privileges takes
// no part of it from its environment, and leaves every name unexpanded.
std::string expandEnvironment(std::string_view text) {
  const bool raised = runsWithRaisedPrivileges();
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // A percent sign without a closing one finds no end and is copied like any other character, so
    // "100%" stays "100%".
    const std::size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    const std::string name(text.substr(i + 1, end - i - 1));
    const char* value = name.empty() || raised ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
    } else {
      // Copies the reference with both percent signs; "%%", whose name is empty, also ends up
      // here.
      out.append(text.substr(i, end - i + 1));
    }
    // Scanning resumes after the closing percent sign in the input, so percent signs inside an
    // inserted value are not expanded again.
    i = end + 1;
  }
  return out;
}

std::optional<std::uint16_t> parseTcpEndpoint(std::string_view entry) {
  // "ncacn_ip_tcp,0,<port>"
  constexpr std::string_view prefix = "ncacn_ip_tcp,";
  if (entry.size() <= prefix.size()) return std::nullopt;
  // The entry's letters are lowered before the comparison, so the prefix constant itself must stay
  // in lower case.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(entry[i])) != prefix[i]) return std::nullopt;
  // The field between the two commas may hold anything; only the comma that ends it is required.
  const std::size_t comma = entry.find(',', prefix.size());
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view port = entry.substr(comma + 1);
  // At most five digits keeps the sum at 99999 or less, so it cannot overflow before the range
  // check: "5000" passes, "70000" is refused below.
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Reads the server command and the optional AppID of a class. Every failure, whatever the
// registry's own error was, becomes REGDB_E_CLASSNOTREG, and out is written only on success.
HRESULT lookupClass(Registry& registry, const GUID& clsid, ClassRegistration* out) {
  const std::string clsidKey = "CLSID\\" + formatGuid(clsid);
  HKEY raw = 0;
  if (registry.openKey(HKEY_CLASSES_ROOT, clsidKey, KEY_READ, &raw) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  RegKey classKey(registry, raw);
  if (registry.openKey(classKey.get(), "LocalServer32", KEY_READ, &raw) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  RegKey serverKey(registry, raw);

  RegValue value;
  // The command is the key's unnamed value; other types, REG_MULTI_SZ included, count as no
  // registration.
  if (registry.queryValue(serverKey.get(), "", &value) != ERROR_SUCCESS ||
      (value.type != REG_SZ && value.type != REG_EXPAND_SZ))
    return REGDB_E_CLASSNOTREG;
  std::string command = regValueAsString(value);
  if (value.type == REG_EXPAND_SZ) command = expandEnvironment(command);
  // Checked after expansion, because a variable set to blanks can leave nothing to run.
  if (command.find_first_not_of(" \t") == std::string::npos) return REGDB_E_CLASSNOTREG;

  ClassRegistration registration;
  registration.localServerCommand = std::move(command);
  // A class without an AppID, or with one that parseGuid refuses, is still registered.
  if (auto appId = stringValue(registry, classKey.get(), "AppID")) registration.appId = parseGuid(*appId);
  *out = std::move(registration);
  return S_OK;
}

// Accepts either kind of identifier. It is first looked up as a CLSID; if that key or a valid
// AppID value in it is missing, the identifier itself is taken as the AppID.
std::optional<std::uint16_t> tcpEndpointPort(Registry& registry, const GUID& clsidOrAppId) {
  GUID appId = clsidOrAppId;
  HKEY raw = 0;
  if (registry.openKey(HKEY_CLASSES_ROOT, "CLSID\\" + formatGuid(clsidOrAppId), KEY_READ, &raw) ==
      ERROR_SUCCESS) {
    RegKey classKey(registry, raw);
    if (auto text = stringValue(registry, classKey.get(), "AppID"))
      if (auto parsed = parseGuid(*text)) appId = *parsed;
  }
  if (registry.openKey(HKEY_CLASSES_ROOT, "AppID\\" + formatGuid(appId), KEY_READ, &raw) != ERROR_SUCCESS)
    return std::nullopt;
  RegKey appKey(registry, raw);
  RegValue value;
  if (registry.queryValue(appKey.get(), "Endpoints", &value) != ERROR_SUCCESS) return std::nullopt;
  if (value.type != REG_SZ && value.type != REG_MULTI_SZ) return std::nullopt;
  // REG_MULTI_SZ: one endpoint per NUL-separated string; the first TCP one wins.
  std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
  while (!data.empty()) {
    const std::size_t end = data.find('\0');
    // Without a further NUL, end is npos and the entry is all the remaining data, so an
    // unterminated last string is still tried. Empty strings and endpoints of other protocols fail
    // to parse and are passed over.
    const std::string_view entry = data.substr(0, end);
    if (auto port = parseTcpEndpoint(entry)) return port;
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace winsys::com
