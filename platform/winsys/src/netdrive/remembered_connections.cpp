/*
 * Keeps one registry key per drive letter under the current user and turns it into a
 * RememberedConnection and back. Writing deletes the old key and builds a new one inside a
 * transaction, so a value left from an earlier connection cannot mix with the new ones. Reading is
 * lenient: a value that is missing or unreadable becomes an empty string or zero, and only the
 * listing goes on to drop entries without a remote path. No state is held between calls; the
 * registry is read afresh each time.
 */
#include "netdrive/remembered_connections.h"

#include <algorithm>
#include <cctype>

namespace winsys::netdrive {
namespace {

// For 'Z' this gives "Network\Z". The letter is used as passed, with no check and no change of
// case.
std::string keyOf(char letter) { return std::string(kNetworkKey) + "\\" + std::string(1, letter); }

std::string stringValue(Registry& registry, HKEY key, std::string_view name) {
  RegValue value;
  return registry.queryValue(key, name, &value) == ERROR_SUCCESS ? regValueAsString(value) : std::string();
}

// The number stays 0 when the query fails, so a caller cannot tell a missing value from a stored
// zero.
std::uint32_t dwordValue(Registry& registry, HKEY key, std::string_view name) {
  RegValue value;
  std::uint32_t number = 0;
  if (registry.queryValue(key, name, &value) == ERROR_SUCCESS) regValueAsDword(value, &number);
  return number;
}

}  // namespace

Win32Error rememberConnection(Registry& registry, const RememberedConnection& connection) {
  return registry.transaction([&]() -> Win32Error {
    // A connection remembered before under this letter is replaced whole.
    const Win32Error removed = registry.deleteTree(HKEY_CURRENT_USER, keyOf(connection.letter));
    // Not found is the normal case for a letter used for the first time; any other error stops
    // before the new key is made.
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return removed;
    HKEY raw = 0;
    Win32Error error =
        registry.createKey(HKEY_CURRENT_USER, keyOf(connection.letter), REG_OPTION_NON_VOLATILE, KEY_WRITE, &raw);
    if (error != ERROR_SUCCESS) return error;
    RegKey key(registry, raw);
    const auto setString = [&](std::string_view name, const std::string& text) {
      return registry.setValue(raw, name, REG_SZ, regString(text));
    };
    const auto setDword = [&](std::string_view name, std::uint32_t number) {
      return registry.setValue(raw, name, REG_DWORD, regDword(number));
    };
    // The braced list is evaluated in full, left to right, before the loop starts: all six writes
    // are attempted, and the first error among them is the one returned.
    for (Win32Error step : {setDword("ConnectionType", connection.connectionType),
                            setDword("DeferFlags", connection.deferFlags),
                            setString("ProviderName", connection.providerName),
                            setDword("ProviderType", connection.providerType),
                            setString("RemotePath", connection.remotePath),
                            setString("UserName", connection.userName)})
      if (step != ERROR_SUCCESS) return step;
    return ERROR_SUCCESS;
  });
}

Win32Error forgetConnection(Registry& registry, char letter) {
  return registry.deleteTree(HKEY_CURRENT_USER, keyOf(letter));
}

std::optional<RememberedConnection> rememberedConnection(Registry& registry, char letter) {
  HKEY raw = 0;
  // Any failure to open the key counts as no connection, not only a missing key.
  if (registry.openKey(HKEY_CURRENT_USER, keyOf(letter), KEY_READ, &raw) != ERROR_SUCCESS) return std::nullopt;
  RegKey key(registry, raw);
  RememberedConnection out;
  out.letter = letter;
  out.remotePath = stringValue(registry, raw, "RemotePath");
  out.userName = stringValue(registry, raw, "UserName");
  out.providerName = stringValue(registry, raw, "ProviderName");
  out.providerType = dwordValue(registry, raw, "ProviderType");
  out.connectionType = dwordValue(registry, raw, "ConnectionType");
  out.deferFlags = dwordValue(registry, raw, "DeferFlags");
  return out;
}

std::vector<RememberedConnection> allRememberedConnections(Registry& registry) {
  std::vector<RememberedConnection> out;
  HKEY raw = 0;
  if (registry.openKey(HKEY_CURRENT_USER, kNetworkKey, KEY_READ, &raw) != ERROR_SUCCESS) return out;
  RegKey key(registry, raw);
  std::string name;
  for (std::uint32_t i = 0; registry.enumKey(raw, i, &name) == ERROR_SUCCESS; ++i) {
    // Only drive letters; other keys (a provider's own) are not connections of ours.
    if (name.size() != 1 || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // A key without a remote path names nothing to connect to, so it is left out here, although
    // rememberedConnection itself would return it.
    if (auto connection = rememberedConnection(registry, letter); connection && !connection->remotePath.empty())
      out.push_back(std::move(*connection));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.letter < b.letter; });
  return out;
}

}  // namespace winsys::netdrive
