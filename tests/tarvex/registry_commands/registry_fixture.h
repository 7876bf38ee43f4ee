// Scripts that use the registry commands, run on a fresh machine, and the
// helpers that look at (or prepare) the machine's registry directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "winsys/registry.h"

namespace tarvex::test {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text);
Bytes dwordBytes(std::uint32_t value);
Bytes doubleLe(double value);  // the 8-byte little-endian form, built here independently

// A value as the registry holds it.
struct Stored {
  std::uint32_t type = winsys::REG_NONE;
  Bytes data;
  bool operator==(const Stored&) const = default;
};
void PrintTo(const Stored& value, std::ostream* out);

// A value put into the registry before a script runs.
struct Preset {
  winsys::HKEY root = winsys::HKEY_CURRENT_USER;
  std::string path;
  std::string name;
  Stored value;
};

class RegistryScriptTest : public FreshMachineTest {
 protected:
  winsys::Registry& registry() { return machine().registry(); }
  std::optional<Stored> value(winsys::HKEY root, const std::string& path, const std::string& name);
  bool keyExists(winsys::HKEY root, const std::string& path);
  void put(const Preset& preset);
  // A file on the machine (its folders made).
  void writeMachineFile(const std::string& windowsPath, const std::string& bytes, bool executable = false);
};

}  // namespace tarvex::test
