// driversetup as a program on machines, headless: the machine from
// WINSYS_MACHINE, the boxes on standard output, the example board's driver
// updated from the example CD, and the runs that must install nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "temp_dir.h"
#include "test_machine.h"
#include "tool_run.h"
#include "winsys/machine.h"
#include "winsys/pci_bus.h"
#include "winsys/services.h"

namespace {

using namespace winsys;
namespace fs = std::filesystem;
using driversetup_test::runTool;

constexpr const char* kBoardId = "PCI\\VEN_1D5A&DEV_0A21";

// The tests and the program share a machine only through its folder on disk. The fixture builds it
// in-process, the program finds it through WINSYS_MACHINE, and after the run the helpers read the
// result back through machine_.
class DriverSetupProgramTest : public ::testing::Test {
 protected:
  // A failed ASSERT_ returns from this function only, which is why it is void and TearDown has to
  // cope with a machine that was never made. The variables set at the end reach the program
  // because the child process inherits this environment.
  void useMachine(OsPreset preset) {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", preset);
    ASSERT_TRUE(machine_);
    std::string error;
    ASSERT_EQ(addPciBoard(*machine_, 0x1D5A, 0x0A21, nullptr, &error), ERROR_SUCCESS) << error;
    // The CD is a copy in the temporary directory, so a test may damage its files without touching
    // the shared examples.
    fs::create_directories(cd_);
    fs::copy(HALVANE_EXAMPLES_DIR "/driver-cd", cd_, fs::copy_options::recursive);
    ASSERT_EQ(machine_->setDrive({'D', DriveType::CdRom, cd_}), ERROR_SUCCESS);
    ::setenv("WINSYS_MACHINE", (temp_.path() / "m").c_str(), 1);
    ::setenv("DRIVERSETUP_HEADLESS", "1", 1);
    ::unsetenv("DRIVERSETUP_ANSWERS");
  }
  void SetUp() override { useMachine(OsPreset::W2k); }
  void TearDown() override {
    if (machine_) stopMachine(*machine_);
    ::unsetenv("WINSYS_MACHINE");
  }

  driversetup_test::ToolRun run(const std::vector<std::string>& args) { return runTool(DRIVERSETUP_PATH, args); }

  // Looks for both traces of an install, the driver file and the HalNet service. If just one is
  // there, the EXPECT_EQ fails the test even where the caller expects false, so a partial install
  // cannot pass as no install.
  bool driverInstalled() {
    auto file = machine_->hostPath(machine_->systemDirectory() + "\\drivers\\HALNET.SYS");
    Win32Error error = ERROR_SUCCESS;
    auto manager = ServiceManager::open(*machine_, SC_MANAGER_CONNECT, &error);
    const bool service = manager && manager->openService("HalNet", SERVICE_QUERY_CONFIG, &error);
    const bool fileThere = file && fs::exists(*file);
    EXPECT_EQ(service, fileThere) << "half installed";
    return service && fileThere;
  }
  // Follows the board's Enum key to its first instance (index 0) and reads the Service value
  // there. A key or value that cannot be opened or read gives "", which the refused runs compare
  // with. The SUBSYS part holds the device number first and then the vendor: 0A21, 1D5A.
  std::string deviceService() {
    HKEY raw = 0;
    const std::string branch = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_1D5A&DEV_0A21&SUBSYS_0A211D5A&REV_00";
    if (machine_->registry().openKey(HKEY_LOCAL_MACHINE, branch, KEY_READ, &raw) != ERROR_SUCCESS) return "";
    RegKey key(machine_->registry(), raw);
    std::string instance;
    machine_->registry().enumKey(key.get(), 0, &instance);
    HKEY rawInstance = 0;
    if (machine_->registry().openKey(key.get(), instance, KEY_READ, &rawInstance) != ERROR_SUCCESS) return "";
    RegKey device(machine_->registry(), rawInstance);
    RegValue value;
    if (machine_->registry().queryValue(device.get(), "Service", &value) != ERROR_SUCCESS) return "";
    return regValueAsString(value);
  }

  // Declaration order matters: cd_ is computed from temp_, and machine_, declared last, is
  // destroyed before the directory that holds its files.
  halvane::test::TempDir temp_{"driversetup-test"};
  fs::path cd_ = temp_.path() / "cd";
  std::unique_ptr<Machine> machine_;
};

TEST_F(DriverSetupProgramTest, UpdatesTheExampleBoardFromTheCd) {
  auto result = run({"D:\\HALNET.INF", kBoardId});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Even without "/s" a successful update prints no box.
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(driverInstalled());
  EXPECT_EQ(deviceService(), "HalNet");
}

TEST_F(DriverSetupProgramTest, SilentlyWithAQuotedPath) {
  // No shell strips the inner quotes, so the program receives them as part of the argument and
  // must still find the file.
  auto result = run({"\"D:\\HALNET.INF\"", kBoardId, "/s"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(driverInstalled());
}

struct ProgramCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* output;
};

// Adds only WithParamInterface, because the fixture already brings in ::testing::Test and a second
// copy of that base would be ambiguous.
class DriverSetupRefusedTest : public DriverSetupProgramTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(DriverSetupRefusedTest, InstallsNothing) {
  const ProgramCase& c = GetParam();
  auto result = run(c.args);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
  EXPECT_EQ(result.output, c.output);
  EXPECT_FALSE(driverInstalled());
  EXPECT_EQ(deviceService(), "");
}

// The exit code tells the refusals apart: 1 to 4 for unusable argument lists, 6 for a path that
// does not exist, 5 for the other rows. SwitchFirst has two arguments like a valid call, yet ends
// with 4 because the first is the switch. Code 5 comes without a box, so those rows expect empty
// output.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverSetupRefusedTest,
    ::testing::Values(
        ProgramCase{"NoArgument", {}, 1,
                    "== Infos sur les parametres ==\nLes parametres possibles sont\n le chemin d'acces \n l'hardware ID \n"
                    " mode silencieux (optionnel)\n"},
        ProgramCase{"OnlySilentSwitch", {"/s"}, 2, ""},
        ProgramCase{"OneArgument", {"D:\\HALNET.INF"}, 3,
                    "== Infos sur les parametres ==\nIl manque le chemin d'acces ou l'hardware ID\n"},
        ProgramCase{"SwitchFirst", {"/s", "D:\\HALNET.INF"}, 4, ""},
        ProgramCase{"UpperCaseSwitch", {"D:\\HALNET.INF", kBoardId, "/S"}, 5, ""},
        ProgramCase{"TrailingBlankAfterSwitch", {"D:\\HALNET.INF", kBoardId, "/s", ""}, 5, ""},
        ProgramCase{"QuotedPathWithBlanks", {"\"D:\\my cd\\HALNET.INF\"", kBoardId}, 5, ""},
        ProgramCase{"MissingPath", {"D:\\NOPE.INF", kBoardId}, 6, "== Error ==\nLe chemin D:\\NOPE.INF n'existe pas! \n"},
        ProgramCase{"NoMatchingDevice", {"D:\\HALNET.INF", "PCI\\VEN_1D5A&DEV_FFFF"}, 5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverSetupProgramTest, AMalformedInfInstallsNothing) {
  // The temporary stream is destroyed at the end of this statement, so the unclosed section header
  // is on disk before the program starts.
  std::ofstream(cd_ / "HALNET.INF", std::ios::app) << "[Broken\n";
  auto result = run({"D:\\HALNET.INF", kBoardId});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(driverInstalled());
}

TEST_F(DriverSetupProgramTest, WithoutNewdevTheUpdateFails) {
  // remove() returns false for a file that was not there, so this also proves that the machine had
  // newdev.dll before the run.
  ASSERT_TRUE(fs::remove(*machine_->hostPath(machine_->systemDirectory() + "\\newdev.dll")));
  auto result = run({"D:\\HALNET.INF", kBoardId, "/s"});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(driverInstalled());
}

class DriverSetupOtherSystemsTest : public DriverSetupProgramTest, public ::testing::WithParamInterface<OsPreset> {
 protected:
  // Replaces the base SetUp instead of extending it, so only the machine with the parameter's
  // preset is made.
  void SetUp() override { useMachine(GetParam()); }
};

TEST_P(DriverSetupOtherSystemsTest, HaveNoDriverUpdateFunction) {
  auto result = run({"D:\\HALNET.INF", kBoardId});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, "");
  // Checks the file alone, since driverInstalled() would also open the service manager of these
  // systems.
  EXPECT_FALSE(fs::exists(*machine_->hostPath(machine_->systemDirectory() + "\\drivers\\HALNET.SYS")));
}

INSTANTIATE_TEST_SUITE_P(Presets, DriverSetupOtherSystemsTest,
                         ::testing::Values(OsPreset::Nt4, OsPreset::Win98Se, OsPreset::Win95));

}  // namespace
