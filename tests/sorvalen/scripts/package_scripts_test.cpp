// The package's own installation and removal scripts, run by tarvex from
// the programs' folder on fresh machines of both families.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "../setup_fixture.h"

namespace {

using namespace winsys;
using halvane::test::kLaunchCommand;
using halvane::test::kProductKey;
using halvane::test::kRunServicesKey;
using halvane::test::SetupFixture;

// tarvex headless on the virtual clock, started from the programs' folder.
int runScript(SetupFixture& setup, const char* script) {
  // The child prepares its own environment and directory and then becomes tarvex, which leaves the
  // test process unchanged. It leaves through _exit when a step fails, so the exit handlers and
  // buffers copied from the test process are not run a second time. Code 126 means the folder
  // could not be entered, 127 that the program could not be started.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("WINSYS_MACHINE", setup.machine().dir().c_str(), 1);
    if (::chdir(std::filesystem::path(TARVEX_PATH).parent_path().c_str()) != 0) ::_exit(126);
    // Standard input is replaced by /dev/null, so a script that tries to read gets end of file
    // instead of waiting on a terminal.
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::execl(TARVEX_PATH, TARVEX_PATH, "--headless", "--virtual-time", script, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code; -1 keeps that apart from the codes 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool hostFileExists(SetupFixture& setup, const std::string& windowsPath) {
  // A Windows path with no host path counts as a missing file. The error_code overload keeps a
  // failed lookup from throwing and reports it as not existing.
  auto host = setup.machine().hostPath(windowsPath);
  std::error_code ec;
  return host && std::filesystem::exists(*host, ec);
}

const std::string kAppIdKey = "AppID\\{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}";
const std::string kProxyKey = "Interface\\{C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}\\ProxyStubClsid32";

// The family is written out by hand and not asked of the machine, so a wrong classification shows
// up as a failure.
struct ScriptCase {
  OsPreset preset;
  bool ntFamily;
};

class PackageScripts : public ::testing::TestWithParam<ScriptCase> {
 protected:
  SetupFixture setup_{GetParam().preset};
};

// One test covers both scripts because the removal needs the state that the installation leaves.
// The family decides the middle part: a registered service that really starts, or a RunServices
// entry. After the removal the files, values and keys checked before must be gone.
TEST_P(PackageScripts, InstallThenUninstall) {
  ASSERT_EQ(runScript(setup_, INSTALL_SCRIPT_PATH), 0);
  // tarvex changed the machine from another process; the checks read from a freshly opened one.
  setup_.reopen();
  const std::string system = setup_.machine().systemDirectory();
  for (const char* file : {"Sorvalen.dll", "priority.cpl", "BroltCtl.exe", "broltps.dll"})
    EXPECT_TRUE(hostFileExists(setup_, system + "\\" + file)) << file;
  const auto launch = setup_.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd");
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->data, regString(kLaunchCommand));
  EXPECT_EQ(setup_.subkeyCount(HKEY_LOCAL_MACHINE, kProductKey + "\\PreDefinedFilters"), 9u);
  EXPECT_TRUE(setup_.keyExists(HKEY_CLASSES_ROOT, kProxyKey));
  // The security step: on the NT family both permission values are written.
  for (const char* value : {"AccessPermission", "LaunchPermission"})
    EXPECT_EQ(setup_.value(HKEY_CLASSES_ROOT, kAppIdKey, value).has_value(), GetParam().ntFamily) << value;
  if (GetParam().ntFamily) {
    const auto config = setup_.serviceConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->startType, SERVICE_AUTO_START);
    // At the next start of the machine the service runs.
    restartMachine(setup_.machine());
    Win32Error rc = 0;
    auto manager = ServiceManager::open(setup_.machine(), SC_MANAGER_ALL_ACCESS, &rc);
    ASSERT_TRUE(manager);
    auto service = manager->openService("HalvaneBroltCtl", SERVICE_QUERY_STATUS, &rc);
    ASSERT_TRUE(service);
    // A real process comes up: its report is waited for, with a bound.
    ServiceStatus status;
    // Real time, although the script ran on a virtual clock, since the service is a real process.
    // The loop asks at least once, then every 20 milliseconds for up to 20 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      ASSERT_EQ(service->queryStatus(&status), ERROR_SUCCESS);
      // Any state other than pending ends the wait, so a service that stops early fails the check
      // below at once instead of using up the 20 seconds.
      if (status.currentState != SERVICE_START_PENDING) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  } else {
    EXPECT_TRUE(setup_.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "BroltCtl"));
  }

  ASSERT_EQ(runScript(setup_, UNINSTALL_SCRIPT_PATH), 0);
  setup_.reopen();
  for (const char* file : {"Sorvalen.dll", "priority.cpl", "BroltCtl.exe", "broltps.dll"})
    EXPECT_FALSE(hostFileExists(setup_, system + "\\" + file)) << file;
  EXPECT_FALSE(setup_.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd"));
  EXPECT_FALSE(setup_.value(HKEY_LOCAL_MACHINE, kProductKey, "Installed"));
  EXPECT_FALSE(setup_.keyExists(HKEY_LOCAL_MACHINE, kProductKey + "\\PreDefinedFilters"));
  EXPECT_FALSE(setup_.keyExists(HKEY_CLASSES_ROOT, kProxyKey));
  EXPECT_FALSE(setup_.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "BroltCtl"));
  EXPECT_FALSE(setup_.serviceConfig());
  // Compared with the family instead of expected outright: the NT family is left with the reboot
  // marker, the 95 family without it.
  EXPECT_EQ(setup_.keyExists(HKEY_LOCAL_MACHINE, kProductKey + "\\Uninstalled_Need_Reboot"), GetParam().ntFamily);
}

// Two presets from each family, so both branches of the test run more than once.
INSTANTIATE_TEST_SUITE_P(Families, PackageScripts,
                         ::testing::Values(ScriptCase{OsPreset::W2k, true}, ScriptCase{OsPreset::Nt4, true},
                                           ScriptCase{OsPreset::Win98, false}, ScriptCase{OsPreset::Win95Osr2, false}),
                         [](const auto& info) { return std::string(osPresetName(info.param.preset)); });

}  // namespace
