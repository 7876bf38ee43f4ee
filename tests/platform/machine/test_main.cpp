// The tests' main. Called as "machine_tests --restart-probe LOG ROOT NAME" the
// program is instead a RunOnce entry of the restart tests: it opens the
// machine it was started on (WINSYS_MACHINE), looks whether the RunOnce value
// NAME under ROOT (HKLM or HKCU) is still there and appends what it found to LOG.
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "winsys/machine.h"

namespace {

int restartProbe(int argc, char** argv) {
  if (argc != 5) return 64;
  std::string error;
  auto machine = winsys::Machine::openForTool(std::nullopt, &error);
  std::ofstream log(argv[2], std::ios::app);
  if (!machine) {
    log << "cannot open machine: " << error << "\n";
    return 65;
  }
  const winsys::HKEY root = std::string(argv[3]) == "HKCU" ? winsys::HKEY_CURRENT_USER
                                                            : winsys::HKEY_LOCAL_MACHINE;
  winsys::HKEY raw = 0;
  bool present = false;
  if (machine->registry().openKey(root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                  winsys::KEY_READ, &raw) == winsys::ERROR_SUCCESS) {
    winsys::RegKey key(machine->registry(), raw);
    winsys::RegValue value;
    present = machine->registry().queryValue(key.get(), argv[4], &value) == winsys::ERROR_SUCCESS;
  }
  log << argv[4] << (present ? " present" : " absent") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--restart-probe") return restartProbe(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
