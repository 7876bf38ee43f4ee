// Helpers of the PCI tests: machines of either family, headers, registry
// reads and running a program with its output caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell_quote.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"
#include "winsys/pci_bus.h"

namespace pci_test {

// Each test has its own temp_, and makeMachine puts a machine in the subfolder called name. A test
// that wants two machines must pass different names, as the default is the same each time.
class PciFixture : public ::testing::Test {
 protected:
  std::unique_ptr<winsys::Machine> makeMachine(winsys::OsPreset preset, const std::string& name = "m") {
    return halvane::test::makeTestMachine(temp_.path() / name, preset);
  }
  halvane::test::TempDir temp_{"pci-test"};
};

// A header with the ids in front and `seed`-derived bytes after them.
inline std::vector<std::uint8_t> header(std::uint16_t vendor, std::uint16_t device, std::uint8_t seed,
                                        std::size_t size = 64) {
  // size must be at least 4, because the four id bytes are written without a check.
  std::vector<std::uint8_t> bytes(size);
  // The cast keeps the low 8 bits: with seed 5, byte 20 is 5 + 260 = 265, stored as 9.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 13 * i);
  bytes[0] = static_cast<std::uint8_t>(vendor & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(vendor >> 8);
  bytes[2] = static_cast<std::uint8_t>(device & 0xFF);
  bytes[3] = static_cast<std::uint8_t>(device >> 8);
  return bytes;
}

// A missing key and a missing value both give nullopt; use keyExists to tell them apart.
inline std::optional<winsys::RegValue> regValue(winsys::Machine& machine, const std::string& key,
                                                 const std::string& name) {
  winsys::HKEY raw = 0;
  if (machine.registry().openKey(winsys::HKEY_LOCAL_MACHINE, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS)
    return std::nullopt;
  winsys::RegKey open(machine.registry(), raw);
  winsys::RegValue value;
  if (machine.registry().queryValue(open.get(), name, &value) != winsys::ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Any failure to open the key for reading counts as absent, not only a key that is not there.
inline bool keyExists(winsys::Machine& machine, const std::string& key) {
  winsys::HKEY raw = 0;
  if (machine.registry().openKey(winsys::HKEY_LOCAL_MACHINE, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS)
    return false;
  winsys::RegKey open(machine.registry(), raw);
  return true;
}

// Asks for index 0, 1, 2 and so on until the first answer other than success. A key that cannot be
// opened gives the same empty list as a key without subkeys.
inline std::vector<std::string> subKeyNames(winsys::Machine& machine, const std::string& key) {
  std::vector<std::string> names;
  winsys::HKEY raw = 0;
  if (machine.registry().openKey(winsys::HKEY_LOCAL_MACHINE, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS)
    return names;
  winsys::RegKey open(machine.registry(), raw);
  std::string name;
  for (std::uint32_t i = 0; machine.registry().enumKey(open.get(), i, &name) == winsys::ERROR_SUCCESS; ++i)
    names.push_back(name);
  return names;
}

// exitCode stays -1 unless the command was started and ended by itself, so a check for 0 also
// catches a failed start.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a command line through the shell; stdout and stderr caught apart.
RunResult runCommand(const std::string& commandLine);

using halvane::test::shellQuoted;

}  // namespace pci_test
