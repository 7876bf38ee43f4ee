// Scripts that use the board commands, run on a fresh machine whose PCI bus
// holds described boards only (the host's devices switched off), from a
// current directory that holds the package's driver files as an
// installation's folder does.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine_fixture.h"
#include "scoped_cwd.h"
#include "winsys/machine.h"

namespace tarvex::test {

using ConfigHeader = std::array<std::uint8_t, 64>;

// A type-0 header with the ids and every other byte distinct, so that a
// field read from the wrong offset shows.
ConfigHeader patternedHeader(std::uint16_t vendor, std::uint16_t device);

class BoardScriptTest : public FreshMachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new machine of that preset, bus as SetUp leaves it.
  void useOs(winsys::OsPreset os);
  void describeBoard(std::uint16_t vendor, std::uint16_t device);
  void describeBoard(const ConfigHeader& header);
  // The current directory of the runs, and the driver files in it.
  std::filesystem::path installFolder() const { return testRoot_ / "install"; }
  void removeDriverFiles();
  // Writes a file that is not the package's under the driver's names.
  void plantDriverFiles();
  // "yes" when the script's BOARD_EXISTS (or BOARD_INFO) line left
  // ErrorFlag false, "no" when true; the fatal error's text otherwise.
  std::string boardTest(const std::string& line);

 private:
  // The install folder with the driver files, the current directory, and
  // a bus without the host's devices.
  void prepareInstallation();
  std::optional<halvane::test::ScopedCwd> currentDirectory_;
};

}  // namespace tarvex::test
