// UpdateDriverForPlugAndPlayDevicesA of newdev.dll on a Windows 2000
// machine with the example board on its PCI bus: the driver of the example
// CD and a second INF installed, the devices that do not match, the machines
// without the library, and failures that leave nothing half installed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"
#include "winsys/newdev.h"
#include "winsys/pci_bus.h"
#include "winsys/services.h"

namespace {

using namespace winsys;
namespace fs = std::filesystem;

// The short id, made from the vendor and device numbers of the board that SetUp adds; it has to
// change together with them.
constexpr const char* kBoardId = "PCI\\VEN_1D5A&DEV_0A21";
// The board's key under Enum carries the subsystem and revision as well. Its instances are
// subkeys, which deviceKey() looks up.
constexpr const char* kDeviceKey =
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_1D5A&DEV_0A21&SUBSYS_0A211D5A&REV_00";
// Installed drivers get numbered subkeys here, such as 0000, and a device's Driver value names one
// of them.
constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// Reads in binary so that driver files compare byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DriverUpdateTest : public ::testing::Test {
 protected:
  // Ends with the board on the bus but no driver for it, the example CD in D: and the second CD in
  // E:. F: is left unset, which the NoMedium case depends on.
  void SetUp() override {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", OsPreset::W2k);
    ASSERT_TRUE(machine_);
    std::string error;
    ASSERT_EQ(addPciBoard(*machine_, 0x1D5A, 0x0A21, nullptr, &error), ERROR_SUCCESS) << error;
    // The CDs are copies, so that a test may change them.
    fs::create_directories(cd_);
    fs::copy(HALVANE_EXAMPLES_DIR "/driver-cd", cd_ / "example", fs::copy_options::recursive);
    fs::copy(HALVANE_INF_FIXTURES "/second-cd", cd_ / "second", fs::copy_options::recursive);
    ASSERT_EQ(machine_->setDrive({'D', DriveType::CdRom, cd_ / "example"}), ERROR_SUCCESS);
    ASSERT_EQ(machine_->setDrive({'E', DriveType::CdRom, cd_ / "second"}), ERROR_SUCCESS);
  }
  void TearDown() override { stopMachine(*machine_); }

  // Turns a path as the machine sees it into one on the host; the name must lie on a drive the
  // machine can map, because the result is dereferenced unchecked.
  fs::path host(const std::string& name) { return *machine_->hostPath(name); }
  std::string drivers() { return machine_->systemDirectory() + "\\drivers"; }

  // A missing key and a missing value both give nullopt, so a test can ask for a value without
  // first checking that its key exists.
  std::optional<RegValue> value(const std::string& key, const std::string& name) {
    HKEY raw = 0;
    if (machine_->registry().openKey(HKEY_LOCAL_MACHINE, key, KEY_READ, &raw) != ERROR_SUCCESS) return std::nullopt;
    RegKey open(machine_->registry(), raw);
    RegValue result;
    if (machine_->registry().queryValue(open.get(), name, &result) != ERROR_SUCCESS) return std::nullopt;
    return result;
  }
  // The marker makes a missing value show up as a readable mismatch. Numbers come back as text, so
  // the type needs its own check where it matters.
  std::string text(const std::string& key, const std::string& name) {
    auto found = value(key, name);
    return found ? regValueAsString(*found) : "<missing>";
  }
  // The one device instance of the example board.
  std::string deviceKey() {
    HKEY raw = 0;
    EXPECT_EQ(machine_->registry().openKey(HKEY_LOCAL_MACHINE, kDeviceKey, KEY_READ, &raw), ERROR_SUCCESS);
    RegKey open(machine_->registry(), raw);
    std::string instance;
    EXPECT_EQ(machine_->registry().enumKey(open.get(), 0, &instance), ERROR_SUCCESS);
    return std::string(kDeviceKey) + "\\" + instance;
  }
  // Gives nullopt if the manager, the service or its configuration cannot be opened, which the
  // tests read as "not registered".
  std::optional<ServiceConfig> serviceConfig(const std::string& name) {
    Win32Error error = ERROR_SUCCESS;
    auto manager = ServiceManager::open(*machine_, SC_MANAGER_ALL_ACCESS, &error);
    if (!manager) return std::nullopt;
    auto service = manager->openService(name, SERVICE_QUERY_CONFIG, &error);
    ServiceConfig config;
    if (!service || service->queryConfig(&config) != ERROR_SUCCESS) return std::nullopt;
    return config;
  }
  // Nothing of a driver: no file, no service, no driver on the device.
  void expectNothingInstalled(const std::string& file, const std::string& service) {
    EXPECT_FALSE(fs::exists(host(drivers() + "\\" + file)));
    EXPECT_FALSE(serviceConfig(service));
    EXPECT_FALSE(value(deviceKey(), "Driver"));
    EXPECT_FALSE(value(deviceKey(), "Service"));
    for (const auto& entry : fs::directory_iterator(host(drivers())))
      ADD_FAILURE() << "left in the drivers folder: " << entry.path();
  }

  // The order of these members matters: cd_ is built from temp_, and the machine, declared last,
  // is destroyed before the folder it lives in.
  halvane::test::TempDir temp_{"newdev-test"};
  fs::path cd_ = temp_.path() / "cd";
  std::unique_ptr<Machine> machine_;
};

// Goes the way a program would: load the library, ask for the function by name, call it. The other
// tests call the update directly.
TEST_F(DriverUpdateTest, TheLibraryUpdatesTheExampleBoardFromTheCd) {
  Win32Error error = ERROR_SUCCESS;
  auto library = DeviceInstallLibrary::load(*machine_, &error);
  ASSERT_TRUE(library) << error;
  auto update = library->procAddress("UpdateDriverForPlugAndPlayDevicesA");
  ASSERT_TRUE(update);
  // Starts as true so that the false expected below must have been written by the call.
  bool reboot = true;
  ASSERT_TRUE((*update)(0, kBoardId, "D:\\HALNET.INF", INSTALLFLAG_FORCE, &reboot)) << library->lastMessage();
  EXPECT_FALSE(reboot);

  EXPECT_EQ(readFile(host(drivers() + "\\HALNET.SYS")), readFile(cd_ / "example/DRIVERS/HALNET.SYS"));
  const std::string device = deviceKey();
  EXPECT_EQ(text(device, "Service"), "HalNet");
  // The device points to its driver key by class and number, so the values checked next lie under
  // the class key's 0000.
  EXPECT_EQ(text(device, "Driver"), "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000");
  EXPECT_EQ(text(device, "DeviceDesc"), "Halvane HalNet 2.1 PCI Adapter");
  EXPECT_EQ(text(device, "Mfg"), "Halvane");
  const std::string driver = std::string(kClassKey) + "\\0000";
  EXPECT_EQ(text(driver, "DriverDesc"), "Halvane HalNet 2.1 PCI Adapter");
  EXPECT_EQ(text(driver, "DriverVersion"), "2.1.0.0");
  // The id that matched is recorded as the INF has it, without the subsystem and revision found in
  // the device's key.
  EXPECT_EQ(text(driver, "MatchingDeviceId"), kBoardId);
  EXPECT_EQ(text(driver, "InfPath"), "D:\\HALNET.INF");
  EXPECT_EQ(text(driver, "InfSection"), "HalNet.ndi.NT");
  EXPECT_EQ(text(driver + "\\Ndi", "Service"), "HalNet");
  EXPECT_EQ(text(driver + "\\Ndi\\Interfaces", "LowerRange"), "ethernet");
  EXPECT_EQ(text(driver, "PriorityTagging"), "1");
  // The text "1" would look the same for a string value, so the type is checked on its own.
  EXPECT_EQ(value(driver, "PriorityTagging")->type, REG_DWORD);

  auto config = serviceConfig("HalNet");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->serviceType, SERVICE_KERNEL_DRIVER);
  EXPECT_EQ(config->startType, SERVICE_DEMAND_START);
  // The INF's target becomes a full path on the machine, the same file whose bytes were compared
  // above.
  EXPECT_EQ(config->binaryPathName, "C:\\WINNT\\system32\\drivers\\HALNET.SYS");
  EXPECT_EQ(config->displayName, "Halvane HalNet 2.1 Adapter Driver");
  EXPECT_EQ(config->loadOrderGroup, "NDIS");
}

// The id is in lower case and stops before the revision: matching ignores case and accepts the
// longer form with the subsystem.
TEST_F(DriverUpdateTest, TheSecondInfMatchesTheFullHardwareId) {
  auto result = updateDriverForPlugAndPlayDevices(*machine_, "pci\\ven_1d5a&dev_0a21&subsys_0a211d5a", "E:\\SECOND.INF",
                                                  INSTALLFLAG_FORCE);
  ASSERT_EQ(result.status, ERROR_SUCCESS) << result.message;
  ASSERT_EQ(result.devicesUpdated.size(), 1u);
  EXPECT_EQ(result.devicesUpdated[0], deviceKey());
  EXPECT_EQ(readFile(host(drivers() + "\\SECOND.SYS")), readFile(cd_ / "second/FILES/SECOND.SYS"));
  // The file is renamed on the way, from TOOL.BIN to SECTOOL.DLL, and its folder below the system
  // directory is created by the update.
  EXPECT_EQ(readFile(host(machine_->systemDirectory() + "\\Halvane\\Second\\SECTOOL.DLL")),
            readFile(cd_ / "second/FILES/TOOL.BIN"));
  EXPECT_EQ(text(deviceKey(), "Service"), "SecondNet");
  EXPECT_EQ(text(deviceKey(), "DeviceDesc"), "Second Driver, Test Board");
  const std::string driver = std::string(kClassKey) + "\\0000";
  EXPECT_EQ(text(driver, "Speed"), "100");
  // A list value has to keep its separate strings and their order.
  EXPECT_EQ(regMultiStrings(*value(driver + "\\Params", "Names")), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(text("SYSTEM\\CurrentControlSet\\Services\\SecondNet\\Parameters", "Level"), "2");
  EXPECT_EQ(serviceConfig("SecondNet")->startType, SERVICE_AUTO_START);

  // Again with the example CD's driver: the device keeps its driver key.
  result = updateDriverForPlugAndPlayDevices(*machine_, kBoardId, "D:\\HALNET.INF", INSTALLFLAG_FORCE);
  ASSERT_EQ(result.status, ERROR_SUCCESS) << result.message;
  EXPECT_EQ(text(deviceKey(), "Driver"), "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000");
  EXPECT_EQ(text(deviceKey(), "Service"), "HalNet");
}

// The first call needs no force because the device has no driver yet. The second finds nothing
// better than what is installed and reports ERROR_NO_MORE_ITEMS; only the force flag installs the
// same driver over itself.
TEST_F(DriverUpdateTest, WithoutForceTheSameDriverIsNotInstalledAgain) {
  ASSERT_EQ(updateDriverForPlugAndPlayDevices(*machine_, kBoardId, "D:\\HALNET.INF", 0).status, ERROR_SUCCESS);
  EXPECT_EQ(updateDriverForPlugAndPlayDevices(*machine_, kBoardId, "D:\\HALNET.INF", 0).status, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(updateDriverForPlugAndPlayDevices(*machine_, kBoardId, "D:\\HALNET.INF", INSTALLFLAG_FORCE).status,
            ERROR_SUCCESS);
  EXPECT_TRUE(serviceConfig("HalNet"));  // the refused update undid nothing of the first
}

// One call that has to be turned down before anything is written, with the status and a piece of
// the message that names the cause.
struct RefusedCase {
  const char* name;
  const char* hardwareId;
  const char* infPath;
  std::uint32_t flags;
  Win32Error status;
  const char* messagePart;
};

class DriverUpdateRefusedTest : public DriverUpdateTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DriverUpdateRefusedTest, InstallsNothing) {
  const RefusedCase& c = GetParam();
  auto result = updateDriverForPlugAndPlayDevices(*machine_, c.hardwareId, c.infPath, c.flags);
  EXPECT_EQ(result.status, c.status) << result.message;
  // Only a part is compared, so the wording may change as long as the message still names the
  // culprit.
  EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
  expectNothingInstalled("HALNET.SYS", "HalNet");
}

// The first two cases are easily confused. DEV_FFFF belongs to no device on the bus, which gives
// ERROR_NO_SUCH_DEVINST; the id with CC_0200 does belong to the board, but the INF lists no driver
// for it, which gives ERROR_NO_COMPAT_DRIVERS.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverUpdateRefusedTest,
    ::testing::Values(
        RefusedCase{"NoDeviceHasTheId", "PCI\\VEN_1D5A&DEV_FFFF", "D:\\HALNET.INF", 1, ERROR_NO_SUCH_DEVINST,
                    "VEN_1D5A&DEV_FFFF"},
        RefusedCase{"InfHasNoDriverForTheId", "PCI\\VEN_1D5A&DEV_0A21&CC_0200", "D:\\HALNET.INF", 1,
                    ERROR_NO_COMPAT_DRIVERS, "has no driver for"},
        RefusedCase{"MissingInf", kBoardId, "D:\\NOPE.INF", 1, ERROR_FILE_NOT_FOUND, "D:\\NOPE.INF"},
        RefusedCase{"NoMedium", kBoardId, "F:\\HALNET.INF", 1, ERROR_PATH_NOT_FOUND, "F:"},
        RefusedCase{"UnknownFlags", kBoardId, "D:\\HALNET.INF", 0x100, ERROR_INVALID_FLAGS, "flags"},
        RefusedCase{"EmptyId", "", "D:\\HALNET.INF", 1, ERROR_INVALID_PARAMETER, "hardware id"}),
    [](const auto& info) { return std::string(info.param.name); });

// Edits of the example CD that fail at different steps of the update.
struct BrokenCdCase {
  const char* name;
  std::string from, to;  // a text of HALNET.INF and its replacement
  bool removeDriverFile;
  Win32Error status;
  const char* messagePart;
};

class BrokenCdTest : public DriverUpdateTest, public ::testing::WithParamInterface<BrokenCdCase> {};

TEST_P(BrokenCdTest, LeavesNoHalfInstalledDriver) {
  const BrokenCdCase& c = GetParam();
  const fs::path inf = cd_ / "example/HALNET.INF";
  std::string text = readFile(inf);
  auto at = text.find(c.from);
  // If the text were no longer in the INF, the CD would stay intact and the case would test
  // nothing, so the search must succeed.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, c.from.size(), c.to);
  std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;
  // The INF still names the file, so this failure shows only when the update comes to copy it.
  if (c.removeDriverFile) fs::remove(cd_ / "example/DRIVERS/HALNET.SYS");

  auto result = updateDriverForPlugAndPlayDevices(*machine_, kBoardId, "D:\\HALNET.INF", INSTALLFLAG_FORCE);
  EXPECT_EQ(result.status, c.status) << result.message;
  EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
  expectNothingInstalled("HALNET.SYS", "HalNet");
  // The class key is outside what expectNothingInstalled looks at, so a half-written driver key is
  // checked for here.
  EXPECT_FALSE(value(std::string(kClassKey) + "\\0000", "DriverDesc"));
}

// The cases break the update at later and later points: reading the INF, finding a section it
// refers to, copying the file, and writing the registry. The last has the most to undo. The
// expected line numbers depend on HALNET.INF, so adding lines to it near the top changes them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenCdTest,
    ::testing::Values(
        BrokenCdCase{"UnclosedQuote", "Provider=%Halvane%", "Provider=\"Halvane", false, ERROR_GENERAL_SYNTAX,
                     "D:\\HALNET.INF, line 6: a quoted string is not closed"},
        BrokenCdCase{"MissingServiceSection", "[HalNet.Service]", "[HalNet.Gone]", false, ERROR_GENERAL_SYNTAX,
                     "[HalNet.Service]"},
        BrokenCdCase{"DriverFileMissingFromCd", "", "", true, ERROR_FILE_NOT_FOUND, "HALNET.SYS"},
        // The registry refuses a value name longer than the system allows: the
        // files were in place and the service registered by then.
        BrokenCdCase{"RegistryRefusesAValue", "HKR, , BusType", "HKR, , " + std::string(17000, 'N'), false,
                     ERROR_INVALID_PARAMETER, "line"}),
    [](const auto& info) { return std::string(info.param.name); });

// Undoing an update must not simply delete what it copied: where a file of that name existed
// before, the earlier content has to return.
TEST_F(DriverUpdateTest, AFailureGivesAReplacedFileItsOldContentBack) {
  fs::create_directories(host(drivers()));
  std::ofstream(host(drivers()) / "HALNET.SYS", std::ios::binary) << "the old driver";
  const fs::path inf = cd_ / "example/HALNET.INF";
  std::string text = readFile(inf);
  // 14 is the length of the text being replaced, "HKR, , BusType". The long name makes the
  // registry step fail, after the copy.
  text.replace(text.find("HKR, , BusType"), 14, "HKR, , " + std::string(17000, 'N'));
  std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;

  auto result = updateDriverForPlugAndPlayDevices(*machine_, kBoardId, "D:\\HALNET.INF", INSTALLFLAG_FORCE);
  EXPECT_EQ(result.status, ERROR_INVALID_PARAMETER) << result.message;
  // The registry step failed: the file had been replaced and the service registered by then.
  EXPECT_NE(result.message.find("D:\\HALNET.INF, line 32: the value NNN"), std::string::npos) << result.message;
  EXPECT_EQ(readFile(host(drivers() + "\\HALNET.SYS")), "the old driver");
  // Exactly one entry means that the saved copy of the old file was cleaned up too.
  EXPECT_EQ(std::distance(fs::directory_iterator(host(drivers())), fs::directory_iterator()), 1);
  EXPECT_FALSE(serviceConfig("HalNet"));
}

// One machine to try the library on; deleteFile removes NEWDEV.DLL first, and loads says whether
// loading should then work.
struct LibraryCase {
  const char* name;
  OsPreset preset;
  bool deleteFile;
  bool loads;
};

class DeviceInstallLibraryTest : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(DeviceInstallLibraryTest, OnlyWindows2000HasIt) {
  const LibraryCase& c = GetParam();
  halvane::test::TempDir temp("newdev-lib");
  auto machine = halvane::test::makeTestMachine(temp.path() / "m", c.preset);
  ASSERT_TRUE(machine);
  if (c.deleteFile) {
    // Removing returns false when there was nothing to remove, so this also proves that a Windows
    // 2000 machine starts out with the file.
    ASSERT_TRUE(fs::remove(*machine->hostPath(machine->systemDirectory() + "\\NEWDEV.DLL")));
  }
  Win32Error error = ERROR_SUCCESS;
  auto library = DeviceInstallLibrary::load(*machine, &error);
  EXPECT_EQ(static_cast<bool>(library), c.loads);
  // The error must be set to success on a good load as well, and every failure here gives the same
  // code, whatever the reason.
  EXPECT_EQ(error, c.loads ? ERROR_SUCCESS : ERROR_MOD_NOT_FOUND);
  if (library) {
    // Names are matched exactly: neither the W form nor the lower-case spelling of the existing
    // function is found, unlike hardware ids, where case does not matter.
    EXPECT_FALSE(library->procAddress("UpdateDriverForPlugAndPlayDevicesW"));
    EXPECT_EQ(library->lastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(library->procAddress("updatedriverforplugandplaydevicesa"));
  }
}

// The second case shows that the right system is not enough, since loading depends on the file
// being there.
INSTANTIATE_TEST_SUITE_P(Presets, DeviceInstallLibraryTest,
                         ::testing::Values(LibraryCase{"Windows2000", OsPreset::W2k, false, true},
                                           LibraryCase{"Windows2000WithoutTheFile", OsPreset::W2k, true, false},
                                           LibraryCase{"Nt4", OsPreset::Nt4, false, false},
                                           LibraryCase{"Windows95", OsPreset::Win95, false, false},
                                           LibraryCase{"Windows98", OsPreset::Win98Se, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
