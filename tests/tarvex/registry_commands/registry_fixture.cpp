/*
 * Prepares and inspects the test machine's registry and files directly, without a script, so a
 * test can compare a command's result with the state it left behind. Lookups turn a failed open or
 * query into an empty answer, while put reports a failure to the test. The byte helpers build
 * stored forms by hand for use as expected data.
 */
#include "registry_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>

namespace tarvex::test {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes dwordBytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
          static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>(value >> 24)};
}

Bytes doubleLe(double value) {
  static_assert(sizeof(double) == 8);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Bytes bytes;
  // Shifting the integer gives the low byte first whatever the host's byte order: 1.0 ends in F0
  // 3F.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return bytes;
}

void PrintTo(const Stored& value, std::ostream* out) {
  *out << winsys::regTypeName(value.type) << " [";
  for (std::size_t i = 0; i < value.data.size(); ++i)
    *out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int(value.data[i]) << std::dec;
  *out << "]";
}

std::optional<Stored> RegistryScriptTest::value(winsys::HKEY root, const std::string& path, const std::string& name) {
  winsys::HKEY raw = 0;
  if (registry().openKey(root, path, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS) return std::nullopt;
  winsys::RegKey key(registry(), raw);
  winsys::RegValue found;
  // A missing value and a missing key both come back as nullopt; use keyExists to tell them apart.
  if (registry().queryValue(key.get(), name, &found) != winsys::ERROR_SUCCESS) return std::nullopt;
  return Stored{found.type, found.data};
}

bool RegistryScriptTest::keyExists(winsys::HKEY root, const std::string& path) {
  winsys::HKEY raw = 0;
  if (registry().openKey(root, path, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS) return false;
  registry().closeKey(raw);
  return true;
}

void RegistryScriptTest::put(const Preset& preset) {
  winsys::HKEY raw = 0;
  ASSERT_EQ(registry().createKey(preset.root, preset.path, winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_ALL_ACCESS, &raw),
            winsys::ERROR_SUCCESS)
      << preset.path;
  winsys::RegKey key(registry(), raw);
  // An empty name with any other type goes on to write the value with the empty name.
  if (preset.name.empty() && preset.value.type == winsys::REG_NONE) return;  // the key alone
  ASSERT_EQ(registry().setValue(key.get(), preset.name, preset.value.type, preset.value.data), winsys::ERROR_SUCCESS);
}

void RegistryScriptTest::writeMachineFile(const std::string& windowsPath, const std::string& bytes, bool executable) {
  const std::size_t slash = windowsPath.find_last_of('\\');
  const auto folder = host(windowsPath.substr(0, slash));
  std::filesystem::create_directories(folder);
  const auto file = folder / windowsPath.substr(slash + 1);
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // permissions change.
  std::ofstream(file, std::ios::binary) << bytes;
  if (executable)
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

}  // namespace tarvex::test
