// priority.cpl's Install and UninstInitialize, and the pre-defined filters
// its registry script brings, read back by the applet's own reader.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <algorithm>
#include <fstream>

#include "../../sorvalen/recording_boxes.h"
#include "fake_traffic_class_service.h"
#include "model/filter_store.h"
#include "scoped_cwd.h"
#include "setup/applet_setup.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/services.h"

namespace {

using namespace winsys;
using halvane::setup::BoxIcon;
using halvane::setup::MessageBoxRequest;
using Lines = std::vector<std::string>;

// One platform with the command expected in second place. "what" becomes the end of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct PlatformCase {
  const char* what;
  OsVersion version;
  const char* secondCommand;
};

class AppletInstallCommands : public ::testing::TestWithParam<PlatformCase> {};

// The runner passed to appletInstall just records each line and reports success, so nothing is
// executed. The first and third commands are the same for each platform.
TEST_P(AppletInstallCommands, ThePlatformAloneChoosesTheSecondCommand) {
  Lines lines;
  const int result = priority::setup::appletInstall(GetParam().version, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lines, (Lines{"Regedit /s Lmbrll.reg", GetParam().secondCommand, "regsvr32 /s broltps.dll"}));
}

constexpr std::uint32_t k95 = VER_PLATFORM_WIN32_WINDOWS;
constexpr std::uint32_t kNt = VER_PLATFORM_WIN32_NT;
// Win95 and Nt4 both say version 4.0, so only the platform id can tell them apart. The 9x build
// numbers repeat the version in their upper half: 0x040A07CE is 4, 10 and 0x07CE, which is 1998.
INSTANTIATE_TEST_SUITE_P(
    Platforms, AppletInstallCommands,
    ::testing::Values(PlatformCase{"Win95", {4, 0, 0x040003B6, k95, ""}, "Regedit /s Svc9x.reg"},
                      PlatformCase{"Win98", {4, 10, 0x040A07CE, k95, ""}, "Regedit /s Svc9x.reg"},
                      PlatformCase{"Nt351", {3, 51, 1057, kNt, ""}, "BroltCtl.exe /service"},
                      PlatformCase{"Nt4", {4, 0, 1381, kNt, ""}, "BroltCtl.exe /service"},
                      PlatformCase{"W2k", {5, 0, 2195, kNt, ""}, "BroltCtl.exe /service"},
                      PlatformCase{"Nt6", {6, 0, 6002, kNt, ""}, "BroltCtl.exe /service"}),
    [](const auto& info) { return std::string(info.param.what); });

// The runner reports failure for each line, yet all three commands are tried and the result is
// still 0.
TEST(AppletInstallCommands, AFailedCommandDoesNotStopTheNext) {
  Lines lines;
  const int result = priority::setup::appletInstall({5, 0, 2195, kNt, ""}, [&](std::string_view line) {
    lines.emplace_back(line);
    return false;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lines.size(), 3u);
}

// On real machines: our regedit, broltctl and regsvr32 run from the
// installer's folder, which holds the registry scripts.
class AppletInstallOnMachine : public ::testing::Test {
 protected:
  // Each test calls this first, since the other helpers use machine_. Both registry scripts are
  // copied whatever the preset, so a script that is not imported was passed over by choice and was
  // not merely absent.
  void make(OsPreset preset) {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", preset);
    std::filesystem::create_directories(installer_);
    std::filesystem::copy_file(LMBRLL_REG_PATH, installer_ / "Lmbrll.reg");
    std::filesystem::copy_file(SVC9X_REG_PATH, installer_ / "Svc9x.reg");
    // Entered last, because the folder must exist by then. The commands name the scripts without a
    // path, so they depend on this working directory.
    cwd_.emplace(installer_);
  }
  void TearDown() override {
    // Leaves the installer's folder before temp_ is destroyed. The null check covers a make() that
    // failed before it had a machine.
    cwd_.reset();
    if (machine_ && machine_->isNtFamily()) stopMachine(*machine_);
  }
  // The version and the runner use the same machine, so the commands chosen fit the system they
  // run on. Message boxes land in boxes_.
  int install() {
    // The installer's folder is the caller's program folder, searched first.
    return priority::setup::appletInstall(machine_->osVersion(), [this](std::string_view line) {
      return halvane::setup::runCommand(*machine_, line, boxes_, installer_.string());
    });
  }
  // A key that cannot be opened for whatever reason counts as absent.
  bool keyExists(HKEY root, const std::string& path) {
    HKEY key = 0;
    if (machine_->registry().openKey(root, path, KEY_READ, &key) != ERROR_SUCCESS) return false;
    machine_->registry().closeKey(key);
    return true;
  }
  // Gives nothing if either the key or the value is missing. The key is closed before the result
  // is looked at, so both outcomes release it.
  std::optional<RegValue> runServicesEntry() {
    HKEY key = 0;
    if (machine_->registry().openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices",
                                     KEY_READ, &key) != ERROR_SUCCESS)
      return std::nullopt;
    RegValue value;
    const Win32Error rc = machine_->registry().queryValue(key, "BroltCtl", &value);
    machine_->registry().closeKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return value;
  }
  // Gives nothing if the manager, the service or its configuration cannot be had. The null test on
  // service comes first, so queryConfig is not called through an empty pointer.
  std::optional<ServiceConfig> controlService() {
    Win32Error rc = 0;
    auto manager = ServiceManager::open(*machine_, SC_MANAGER_ALL_ACCESS, &rc);
    if (!manager) return std::nullopt;
    auto service = manager->openService("HalvaneBroltCtl", SERVICE_QUERY_CONFIG, &rc);
    ServiceConfig config;
    if (!service || service->queryConfig(&config) != ERROR_SUCCESS) return std::nullopt;
    return config;
  }

  // The order of these members matters: installer_ is built from temp_, and temp_, being first, is
  // destroyed last, after cwd_ and machine_.
  halvane::test::TempDir temp_{"cplsetup"};
  std::filesystem::path installer_ = temp_.path() / "installer";
  std::unique_ptr<Machine> machine_;
  std::optional<halvane::test::ScopedCwd> cwd_;
  halvane::test::RecordingBoxes boxes_;
};

// Looked up under HKEY_CLASSES_ROOT as the trace of the third command, regsvr32.
const std::string kProxyKey = "Interface\\{C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}\\ProxyStubClsid32";

// Each command is recognised by what it leaves behind: the SIP-UDP key by Lmbrll.reg, the service
// by BroltCtl.exe and the proxy key by regsvr32. The missing RunServices entry shows that the 9x
// branch was not taken.
TEST_F(AppletInstallOnMachine, NtRegistersTheServiceAndTheProxy) {
  make(OsPreset::W2k);
  EXPECT_EQ(install(), 0);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_TRUE(controlService());
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, kProxyKey));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvane\\Quelltide\\PreDefinedFilters\\SIP-UDP"));
  EXPECT_FALSE(runServicesEntry()) << "Svc9x.reg was not imported";
}

TEST_F(AppletInstallOnMachine, NinetyFiveImportsItsServiceScript) {
  make(OsPreset::Win98);
  EXPECT_EQ(install(), 0);
  EXPECT_TRUE(boxes_.shown.empty());
  const auto entry = runServicesEntry();
  ASSERT_TRUE(entry);
  // The data is compared in its stored form, so the expected path goes through regString first.
  EXPECT_EQ(entry->data, regString("C:\\WINDOWS\\SYSTEM\\BroltCtl.exe"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "CLSID\\{69770600-ACB5-11D1-AC6D-00A0C9669BC0}\\LocalServer32"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, kProxyKey));
}

TEST_F(AppletInstallOnMachine, AServiceProgramThatCannotStartIsShownAndTheProxyStillRegisters) {
  make(OsPreset::Nt4);
  // This text file hides the real program, because the installer's folder comes first in the
  // search.
  std::ofstream(installer_ / "BroltCtl.exe") << "not a program\n";
  // Gives the owner execute permission, so that the start fails because of the content and not
  // because of the file mode.
  std::filesystem::permissions(installer_ / "BroltCtl.exe", std::filesystem::perms::owner_all);
  EXPECT_EQ(install(), 0);
  // Comparing the whole list also shows that the other two commands raised no box.
  EXPECT_EQ(boxes_.shown,
            (std::vector<MessageBoxRequest>{{"Can't run program", "BroltCtl.exe /service", BoxIcon::Stop}}));
  EXPECT_FALSE(controlService());
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, kProxyKey)) << "step 3 ran";
}

TEST(AppletUninstInitialize, TellsTheUserWithTheWarningIcon) {
  halvane::test::RecordingBoxes boxes;
  EXPECT_EQ(priority::setup::appletUninstInitialize(boxes), 0);
  EXPECT_EQ(boxes.shown, (std::vector<MessageBoxRequest>{
                             {"UnInstalling...(UninstInitialize)", "Quelltide", BoxIcon::Exclamation}}));
}

// ---- The package's pre-defined filters, as the applet reads them ---------

struct PreDefined {
  // Name of the filter's registry subkey, matched against FilterEntry::keyName.
  const char* key;
  std::uint8_t protocol;
  // In host order; the stored port is converted before the two are compared.
  std::uint16_t port;
  std::uint32_t level;
};

// Imports the registry script with the installer's own command line, then loads the filters
// through FilterStore, so script and reader are checked against each other.
TEST(PreDefinedFilters, TheAppletsReaderTakesEveryOne) {
  halvane::test::TempDir temp("predef");
  auto machine = halvane::test::makeTestMachine(temp.path() / "m", OsPreset::W2k);
  {
    // The command names the script without a folder, so it runs from the folder that holds it.
    halvane::test::ScopedCwd cwd(std::filesystem::path(LMBRLL_REG_PATH).parent_path());
    halvane::test::RecordingBoxes boxes;
    ASSERT_TRUE(halvane::setup::runCommand(*machine, "Regedit /s Lmbrll.reg", boxes));
  }
  priority::test::FakeTrafficClassService service;
  // Loading is expected to need the registry alone, so a status report from the store fails the
  // test.
  struct NoReporter : priority::model::StatusReporter {
    void showStatusError(BroltStatus, std::string_view) override { FAIL() << "no service call expected"; }
  } reporter;
  priority::model::FilterStore store(machine->registry(), service, reporter);
  const auto filters = store.loadPreDefinedFilters();
  // The message, and with it front(), is evaluated only when the check fails, that is, when there
  // is a problem to show.
  EXPECT_TRUE(store.problems().empty()) << store.problems().front();

  const std::vector<PreDefined> expected = {
      {"SIP-UDP", 17, 5060, 6}, {"SIP-TCP", 6, 5060, 6}, {"RTP", 17, 5004, 6}, {"H323", 6, 1720, 5},
      {"DNS", 17, 53, 4},       {"SSH", 6, 22, 4},       {"Telnet", 6, 23, 4}, {"SNMP", 17, 161, 3},
      {"SNMP-Trap", 17, 162, 3}};
  // Equal sizes, together with finding each of the distinct keys below, rule out extra filters.
  // The search goes by key, so the order of loading does not matter.
  ASSERT_EQ(filters.size(), expected.size());
  for (const PreDefined& want : expected) {
    const auto found = std::find_if(filters.begin(), filters.end(),
                                    [&](const priority::model::FilterEntry& e) { return e.keyName == want.key; });
    // Stops the test here, since found is dereferenced from now on.
    ASSERT_NE(found, filters.end()) << want.key;
    SCOPED_TRACE(want.key);
    EXPECT_FALSE(found->name.empty());
    // The loaded filters are still pending: NewEnabled is the state that Apply turns into Enabled.
    EXPECT_EQ(found->state, priority::model::FilterState::NewEnabled);
    EXPECT_EQ(found->filter.kind, FILTER_KIND_IP);
    EXPECT_EQ(found->filter.tag, 5);
    EXPECT_EQ(found->filter.u.ip.primary.protocol, want.protocol);
    // The port is stored in network order: 5060 is 0x13C4, kept as the bytes 13 C4.
    EXPECT_EQ(ntohs(found->filter.u.ip.primary.destPort), want.port);
    EXPECT_EQ(found->filter.u.ip.primary.sourcePort, 0) << "any source port";
    EXPECT_EQ(found->filter.u.ip.primary.destAddress, 0u) << "any address";
    EXPECT_EQ(found->settings.settingsWord, 2);
    EXPECT_EQ(found->settings.taggingMethod, CLASS_TAGGING_8021P_AND_QUEUE);
    EXPECT_EQ(found->settings.priorityLevel, want.level);
  }
}

}  // namespace
