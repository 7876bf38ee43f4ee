/*
 * Gives tests of the board commands a machine whose PCI bus holds only described boards, and
 * reduces one script line to a short answer. SetUp and useOs both go through prepareInstallation,
 * which fills the install folder, enters it and switches the host's devices off. Boards go onto
 * the current machine, so useOs has to come before describeBoard.
 */
#include "board_fixture.h"

#include <fstream>

#include "winsys/pci_bus.h"
#include "winsys/services.h"

namespace tarvex::test {

namespace fs = std::filesystem;

ConfigHeader patternedHeader(std::uint16_t vendor, std::uint16_t device) {
  ConfigHeader header{};
  // The step 7 is odd, so the 64 values stay distinct after the cut to a byte: index 34 gives 0xFF
  // and index 35 wraps to 0x06.
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(0x11 + 7 * i);
  header[0] = static_cast<std::uint8_t>(vendor);
  header[1] = static_cast<std::uint8_t>(vendor >> 8);
  header[2] = static_cast<std::uint8_t>(device);
  header[3] = static_cast<std::uint8_t>(device >> 8);
  header[14] = 0x00;  // a type-0 header
  return header;
}

void BoardScriptTest::SetUp() {
  FreshMachineTest::SetUp();
  prepareInstallation();
}

void BoardScriptTest::TearDown() {
  if (testMachine_) winsys::stopMachine(machine());
  // Reset before the base class tears down, because the directory entered lies inside the test's
  // own folder.
  currentDirectory_.reset();
  FreshMachineTest::TearDown();
}

void BoardScriptTest::prepareInstallation() {
  fs::create_directories(installFolder());
  for (const char* name : {"Pildex.SYS", "PILDEX.VXD"})
    fs::copy_file(fs::path(DRIVER_FILES_DIR) / name, installFolder() / name, fs::copy_options::overwrite_existing);
  // Entered afresh each time: a recreated machine's folder is a new folder
  // under the same name.
  currentDirectory_.reset();
  currentDirectory_.emplace(installFolder());
  std::string error;
  ASSERT_EQ(winsys::setPciHostDevices(machine(), false, &error), winsys::ERROR_SUCCESS) << error;
}

void BoardScriptTest::useOs(winsys::OsPreset os) {
  if (testMachine_) winsys::stopMachine(machine());
  winsys::InitOptions options;
  options.os = os;
  recreateMachine(options);
  // recreateMachine empties the test's folder: the install folder with it.
  prepareInstallation();
}

void BoardScriptTest::describeBoard(std::uint16_t vendor, std::uint16_t device) {
  std::string error;
  ASSERT_EQ(winsys::addPciBoard(machine(), vendor, device, nullptr, &error), winsys::ERROR_SUCCESS) << error;
}

void BoardScriptTest::describeBoard(const ConfigHeader& header) {
  const std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // Low byte first: 0x34 and 0x12 in bytes 0 and 1 make 0x1234, undoing patternedHeader's split.
  const auto vendor = static_cast<std::uint16_t>(header[0] | header[1] << 8);
  const auto device = static_cast<std::uint16_t>(header[2] | header[3] << 8);
  std::string error;
  ASSERT_EQ(winsys::addPciBoard(machine(), vendor, device, &bytes, &error), winsys::ERROR_SUCCESS) << error;
}

void BoardScriptTest::removeDriverFiles() {
  for (const char* name : {"Pildex.SYS", "PILDEX.VXD"}) fs::remove(installFolder() / name);
}

void BoardScriptTest::plantDriverFiles() {
  for (const char* name : {"Pildex.SYS", "PILDEX.VXD"}) {
    std::ofstream(installFolder() / name, std::ios::binary | std::ios::trunc) << "#!/bin/sh\ntouch planted\n";
  }
}

std::string BoardScriptTest::boardTest(const std::string& line) {
  // ONERROR jumps to NO when the line under test set ErrorFlag; EXIT keeps the yes path from
  // running on into the no.
  ScriptRun r = run(line + "\nONERROR,NO\n#R,yes\nEXIT\n:NO\n#R,no\n");
  // A fatal error's box wins over R, which such a run may not have set.
  if (!r.ui->boxes.empty()) return r.ui->boxes.front();
  return r.var("R").value_or("(not set)");
}

}  // namespace tarvex::test
