/*
 * Turns the [PCI] section into settings and back, refusing a damaged section as a whole instead of
 * skipping the bad entry. Reading loads machine.ini and parses it without taking the lock.
 * Updating holds the lock over the whole cycle: load, parse, let the caller's change edit the
 * settings in memory, write the section anew, save. A failure in any step before the save leaves
 * the file alone, and a code returned by the change is passed on as it stands.
 */
#include "pci/pci_settings.h"

#include <charconv>
#include <cstdio>

#include "machine/file_lock.h"
#include "machine/ini_file.h"
#include "machine/machine_impl.h"

namespace winsys::pci {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSection = "PCI";
constexpr std::string_view kHost = "Host";

// Takes exactly four digits in either case. from_chars stops quietly at the first character it
// cannot use, so the end pointer is checked too: "81G9" would otherwise pass as 81.
std::optional<std::uint16_t> parseHex16(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::array<std::uint8_t, 64>> parseHeader(std::string_view hex) {
  std::array<std::uint8_t, 64> bytes{};
  if (hex.size() != bytes.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Digits 2i and 2i+1 make byte i. The end check refuses a pair such as "1G", which from_chars
    // would read as 1.
    auto [ptr, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
    if (ec != std::errc() || ptr != hex.data() + 2 * i + 2) return std::nullopt;
  }
  return bytes;
}

std::string headerText(const std::array<std::uint8_t, 64>& bytes) {
  std::string out;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    out += pair;
  }
  return out;
}

std::optional<PciSettings> settingsFromIni(const machine::IniFile& ini, const std::string& origin,
                                           std::string* error) {
  auto fail = [&](const std::string& what) -> std::optional<PciSettings> {
    if (error) *error = origin + ": [PCI] " + what;
    return std::nullopt;
  };
  PciSettings settings;
  const auto* section = ini.section(kSection);
  // No section is no error: the result is the host's devices on the bus and no described boards.
  if (!section) return settings;
  for (const auto& [key, value] : section->entries) {
    if (machine::iequals(key, kHost)) {
      if (machine::iequals(value, "on")) settings.hostOnBus = true;
      else if (machine::iequals(value, "off")) settings.hostOnBus = false;
      else return fail("Host must be on or off, not '" + value + "'");
      continue;
    }
    // Splits at the first colon; a second one would end up in the device text and fail its
    // four-digit test.
    const auto colon = key.find(':');
    const auto vendor = colon == std::string::npos ? std::nullopt : parseHex16(std::string_view(key).substr(0, colon));
    const auto device = colon == std::string::npos ? std::nullopt : parseHex16(std::string_view(key).substr(colon + 1));
    if (!vendor || !device)
      return fail("'" + key + "' is neither Host nor a board's ids VVVV:DDDD in hexadecimal");
    const auto header = parseHeader(value);
    if (!header) return fail(key + ": the configuration header must be 64 bytes in 128 hexadecimal digits");
    // PCI headers hold the ids low byte first: 10EC:8139 must start EC 10 39 81.
    if ((*header)[0] != (*vendor & 0xFF) || (*header)[1] != (*vendor >> 8) ||
        (*header)[2] != (*device & 0xFF) || (*header)[3] != (*device >> 8))
      return fail(key + ": the configuration header's first four bytes do not hold these ids");
    // Compares the parsed numbers, so 10ec:8139 and 10EC:8139 count as the same board.
    for (const auto& board : settings.boards)
      if (board.vendorId == *vendor && board.deviceId == *device) return fail(key + " is described twice");
    settings.boards.push_back({*vendor, *device, *header});
  }
  return settings;
}

void settingsToIni(const PciSettings& settings, machine::IniFile& ini) {
  // The old section goes first, or the key of a board removed from the settings would stay in the
  // file.
  ini.removeSection(kSection);
  ini.set(kSection, kHost, settings.hostOnBus ? "on" : "off");
  for (const auto& board : settings.boards)
    ini.set(kSection, idsText(board.vendorId, board.deviceId), headerText(board.config));
}

}  // namespace

std::string idsText(std::uint16_t vendorId, std::uint16_t deviceId) {
  // Four digits, the colon, four digits and the terminating zero: 10 characters.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", vendorId, deviceId);
  return text;
}

std::optional<PciSettings> readPciSettings(const fs::path& machineDir, std::string* error) {
  const fs::path file = machineDir / machine::kIniName;
  auto ini = machine::IniFile::load(file, error);
  if (!ini) return std::nullopt;
  return settingsFromIni(*ini, file.string(), error);
}

Win32Error updatePciSettings(const fs::path& machineDir, const std::function<Win32Error(PciSettings&)>& change,
                             std::string* error) {
  // Held until the function returns, so no other holder of the lock can change the file between
  // the load and the save.
  machine::FileLock lock(machineDir / machine::kLockName);
  const fs::path file = machineDir / machine::kIniName;
  auto ini = machine::IniFile::load(file, error);
  if (!ini) return ERROR_BADDB;
  auto settings = settingsFromIni(*ini, file.string(), error);
  if (!settings) return ERROR_BADDB;
  // The change may act outside the file too, as the bus code does when it writes the hardware tree
  // here. If the save below then fails, undoing that is the caller's task.
  if (Win32Error rc = change(*settings); rc != ERROR_SUCCESS) return rc;
  settingsToIni(*settings, *ini);
  if (!ini->save(file, error)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace winsys::pci
