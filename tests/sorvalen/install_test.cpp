// Install on machines of both families, with the real registry editor,
// control service program and service control manager.
#include <gtest/gtest.h>

#include <cstdlib>

#include "install.h"
#include "setup_fixture.h"

namespace {

using namespace winsys;
using halvane::setup::BoxIcon;
using halvane::setup::MessageBoxRequest;
using halvane::test::kLaunchCommand;
using halvane::test::kProductKey;
using halvane::test::kRunServicesKey;
using halvane::test::SetupFixture;
using Lines = std::vector<std::string>;

// Runs the real install routine on test machines and compares return value, message boxes, command
// lines and registry exactly. On the NT path the registry script is imported, the service manager
// is opened, BroltCtl.exe registers its service, and that service is made automatic. The other
// path registers a COM server and adds a RunServices entry instead. The SetupFixture holds the
// machine and records boxes and commands in order, so the expected lists also fix the sequence of
// steps. Several failing installs must still leave the product key filled in.
constexpr const char* kAlreadyRunning =
    "Error opening control service :HalvaneBroltCtl Control service is already running. Stop the service or make "
    "sure to uninstall before reinstalling this utility.";

// What Install leaves in the product key on every family.
void expectLaunchCommandAndInstalled(SetupFixture& setup) {
  const auto launch = setup.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd");
  // An ASSERT in a helper leaves only the helper, so the calling test runs on after a failure
  // here.
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->type, REG_SZ);
  EXPECT_EQ(launch->data, regString(kLaunchCommand)) << "written with its terminator";
  const auto installed = setup.value(HKEY_LOCAL_MACHINE, kProductKey, "Installed");
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->type, REG_DWORD);
  EXPECT_EQ(installed->data, regDword(1));
  // Nine has to match the number of filter keys that Lmbrll.reg creates; a change to the script's
  // list needs a change here.
  EXPECT_EQ(setup.subkeyCount(HKEY_LOCAL_MACHINE, kProductKey + "\\PreDefinedFilters"), 9u)
      << "the registry script was imported from the installer's folder";
}

// ---- NT family -------------------------------------------------------------

class NtInstall : public ::testing::TestWithParam<OsPreset> {
 protected:
  // Built anew for each test and preset, so no service or registry value carries over.
  SetupFixture setup_{GetParam()};
};

TEST_P(NtInstall, AFreshMachineGetsTheServiceStartingAutomatically) {
  EXPECT_EQ(sorvalen::install(setup_.context()), 0);
  EXPECT_TRUE(setup_.boxes().shown.empty());
  EXPECT_EQ(setup_.commandLines(), (Lines{"Regedit /s Lmbrll.reg", "BroltCtl.exe /service"}));
  const auto config = setup_.serviceConfig();
  ASSERT_TRUE(config) << "BroltCtl.exe /service registered HalvaneBroltCtl";
  EXPECT_EQ(config->startType, SERVICE_AUTO_START);
  EXPECT_EQ(config->serviceType, SERVICE_WIN32_OWN_PROCESS) << "only the start type changes";
  EXPECT_EQ(config->errorControl, SERVICE_ERROR_NORMAL);
  expectLaunchCommandAndInstalled(setup_);
  EXPECT_FALSE(setup_.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "BroltCtl")) << "RunServices is the 95 family's";
}

TEST_P(NtInstall, ARegisteredButStoppedServiceIsRegisteredAgainAndMadeAutomatic) {
  // The first install leaves the service registered and automatic but not running, which is the
  // starting state this test needs.
  ASSERT_EQ(sorvalen::install(setup_.context()), 0);
  {
    Win32Error rc = 0;
    auto manager = ServiceManager::open(setup_.machine(), SC_MANAGER_ALL_ACCESS, &rc);
    ASSERT_TRUE(manager);
    auto service = manager->openService("HalvaneBroltCtl", SERVICE_CHANGE_CONFIG, &rc);
    ASSERT_TRUE(service);
    // Set to manual start so that the automatic start checked at the end can only come from the
    // second install. The other arguments leave their settings alone.
    ASSERT_EQ(service->changeConfig(SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, std::nullopt,
                                    std::nullopt),
              ERROR_SUCCESS);
  }
  EXPECT_EQ(sorvalen::install(setup_.context()), 0);
  EXPECT_TRUE(setup_.boxes().shown.empty());
  // The record covers both installs, so the same pair of commands appears twice.
  EXPECT_EQ(setup_.commandLines(), (Lines{"Regedit /s Lmbrll.reg", "BroltCtl.exe /service", "Regedit /s Lmbrll.reg",
                                          "BroltCtl.exe /service"}));
  EXPECT_EQ(setup_.serviceConfig()->startType, SERVICE_AUTO_START);
}

TEST_P(NtInstall, AServiceRunningUnderTheNameInOtherCaseStopsTheInstall) {
  {
    Win32Error rc = 0;
    auto manager = ServiceManager::open(setup_.machine(), SC_MANAGER_ALL_ACCESS, &rc);
    ASSERT_TRUE(manager);
    ServiceConfig config;
    // Has to be a program that really starts, because the service must be running when install
    // looks at it.
    config.binaryPathName = TEST_SERVICE_PATH;
    // The case of every letter is swapped. Service names compare without case, so install must
    // still find this one.
    auto service = manager->createService("hALVANEbROLTcTL", SERVICE_ALL_ACCESS, config, &rc);
    ASSERT_TRUE(service) << win32ErrorText(rc);
    ASSERT_EQ(service->start(), ERROR_SUCCESS);
  }
  EXPECT_EQ(sorvalen::install(setup_.context()), -1);
  EXPECT_EQ(setup_.boxes().shown, (std::vector<MessageBoxRequest>{{kAlreadyRunning, "Quelltide", BoxIcon::None}}));
  // The script was already imported when the running service was noticed, and the product values
  // are expected as well: this stop does not undo earlier steps.
  EXPECT_EQ(setup_.commandLines(), (Lines{"Regedit /s Lmbrll.reg"})) << "\"/service\" is not run";
  expectLaunchCommandAndInstalled(setup_);
}

TEST_P(NtInstall, AStoppedServiceOfThatNameDoesNotCountAsRunning) {
  {
    Win32Error rc = 0;
    auto manager = ServiceManager::open(setup_.machine(), SC_MANAGER_ALL_ACCESS, &rc);
    ServiceConfig config;
    config.binaryPathName = TEST_SERVICE_PATH;
    // Created but not started. Together with the test above it shows that the state decides, not
    // the mere presence of the name.
    ASSERT_TRUE(manager->createService("HALVANEBROLTCTL", SERVICE_ALL_ACCESS, config, &rc));
  }
  EXPECT_EQ(sorvalen::install(setup_.context()), 0);
  EXPECT_TRUE(setup_.boxes().shown.empty());
}

TEST_P(NtInstall, AServiceProgramThatCannotStartIsShownAndTheServiceCannotBeOpened) {
  setup_.plantUnrunnableServiceProgram();
  EXPECT_EQ(sorvalen::install(setup_.context()), -1);
  // Two boxes, in this order: a program that cannot start does not end the install by itself. It
  // goes on to open the service, which was never registered, and that second failure gives the -1.
  EXPECT_EQ(setup_.boxes().shown,
            (std::vector<MessageBoxRequest>{
                {"Can't run program", "BroltCtl.exe /service", BoxIcon::Stop},
                {"Error opening control service: The specified service does not exist as an installed service.",
                 "Quelltide", BoxIcon::None}}));
  EXPECT_EQ(setup_.commandLines(), (Lines{"Regedit /s Lmbrll.reg", "BroltCtl.exe /service"}));
  expectLaunchCommandAndInstalled(setup_);
}

TEST_P(NtInstall, APlainUserCannotOpenTheServiceManager) {
  ::setenv("WINSYS_PLAIN_USER", "1", 1);
  // The variable has to be set before the machine is reopened, so that the reopened machine is the
  // one used as a plain user.
  setup_.reopen();
  // Kept in a variable so that the environment is restored before any check can end the test and
  // leak the setting into later ones.
  const int result = sorvalen::install(setup_.context());
  ::unsetenv("WINSYS_PLAIN_USER");
  EXPECT_EQ(result, -1);
  // The text is compared letter for letter, so its spelling must stay the same as the installer's.
  EXPECT_EQ(setup_.boxes().shown,
            (std::vector<MessageBoxRequest>{
                {"Error opening Service Control Mangaer: Access is denied.", "Quelltide", BoxIcon::None}}));
  // "/service" is absent, so the service manager is opened before the service program is run.
  EXPECT_EQ(setup_.commandLines(), (Lines{"Regedit /s Lmbrll.reg"}));
}

// The preset name becomes the test's suffix, so it must be unique and hold only characters
// GoogleTest allows in names.
INSTANTIATE_TEST_SUITE_P(Families, NtInstall, ::testing::Values(OsPreset::Nt4, OsPreset::W2k),
                         [](const auto& info) { return std::string(osPresetName(info.param)); });

// ---- 95 family, and NT systems the NT family does not take -----------------

struct NinetyFiveCase {
  // Used as the test's suffix, so letters and digits only, and different in each case.
  const char* what;
  OsPreset preset;
  std::optional<OsVersionNumbers> version;  // set after the machine is made
  const char* runServicesValue;
};

class NinetyFiveInstall : public ::testing::TestWithParam<NinetyFiveCase> {
 protected:
  void SetUp() override {
    // The machine has already been made from its preset, and only the reported version changes. A
    // W2k machine that reports 6.0 still has its files under C:\WINNT\system32, which is the path
    // its case expects.
    if (GetParam().version) setup_.setVersion(*GetParam().version);
  }
  SetupFixture setup_{GetParam().preset};
};

TEST_P(NinetyFiveInstall, RegistersTheServerAndStartsItFromRunServices) {
  EXPECT_EQ(sorvalen::install(setup_.context()), 0);
  EXPECT_TRUE(setup_.boxes().shown.empty());
  EXPECT_EQ(setup_.commandLines(), (Lines{"Regedit /s Lmbrll.reg", "BroltCtl.exe /regserver"}));
  const auto entry = setup_.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "BroltCtl");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, REG_SZ);
  // The path is written in full and follows the machine's own system directory, so it differs
  // between the presets.
  EXPECT_EQ(entry->data, regString(GetParam().runServicesValue));
  EXPECT_TRUE(setup_.keyExists(HKEY_CLASSES_ROOT, "CLSID\\{69770600-ACB5-11D1-AC6D-00A0C9669BC0}\\LocalServer32"))
      << "the COM server was registered";
  // Tells the two paths apart: here the program is run with /regserver, and nothing may appear in
  // the service database.
  EXPECT_FALSE(setup_.serviceConfig()) << "no service is registered";
  expectLaunchCommandAndInstalled(setup_);
}

TEST_P(NinetyFiveInstall, AServerProgramThatCannotStartStillEndsDone) {
  setup_.plantUnrunnableServiceProgram();
  // Unlike the NT path, nothing after the launch depends on it, so the box is shown, the
  // RunServices entry is still written and the result stays 0.
  EXPECT_EQ(sorvalen::install(setup_.context()), 0);
  EXPECT_EQ(setup_.boxes().shown, (std::vector<MessageBoxRequest>{
                                      {"Can't run program", "BroltCtl.exe /regserver", BoxIcon::Stop}}));
  EXPECT_TRUE(setup_.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "BroltCtl"));
}

// Nt6 and Nt351 report the NT platform and still belong here, with versions 6.0 and 3.51, while
// the Nt4 and W2k presets take the service path. The platform number alone therefore does not
// decide the path.
INSTANTIATE_TEST_SUITE_P(
    Families, NinetyFiveInstall,
    ::testing::Values(
        NinetyFiveCase{"Win95Osr2", OsPreset::Win95Osr2, std::nullopt, "C:\\WINDOWS\\SYSTEM\\BroltCtl.exe"},
        NinetyFiveCase{"Win98", OsPreset::Win98, std::nullopt, "C:\\WINDOWS\\SYSTEM\\BroltCtl.exe"},
        NinetyFiveCase{"Nt6", OsPreset::W2k, OsVersionNumbers{VER_PLATFORM_WIN32_NT, 6, 0, 6002},
                       "C:\\WINNT\\system32\\BroltCtl.exe"},
        NinetyFiveCase{"Nt351", OsPreset::Nt4, OsVersionNumbers{VER_PLATFORM_WIN32_NT, 3, 51, 1057},
                       "C:\\WINNT\\system32\\BroltCtl.exe"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
