// The uninstaller's cleanup on real machines: the provider registered with
// the real regsvr32 and the stand-in Ombrix.dll, the real management
// service, the restart's waits on a virtual clock (a wait may let a real
// service process act, waited for with a bound).
#include "schema_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"
#include "winsys/services.h"
#include "winsys/wbem.h"
#include "winsys/wmi_repository.h"

namespace {

using namespace winsys;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kProviderClassKey = "CLSID\\{B3F1C2A4-5D6E-4F70-8192-A3B4C5D6E7F8}";

// Polls until `done` holds or ten seconds passed (a real process is waited for).
template <typename Done>
bool eventually(Done done) {
  // The steady clock keeps the bound at ten seconds even when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  // One last look, for a state reached during the final sleep.
  return done();
}

// Runs the program to its end and returns its exit code: 127 also when execv fails, -1 when a
// signal ended it. WINSYS_MACHINE is set after the fork, so the test's own environment stays as it
// was.
int runProgram(const char* program, const std::vector<std::string>& args, const fs::path& machineDir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("WINSYS_MACHINE", machineDir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds one simulated machine in a temporary directory and the recording environment the cleanup
// runs in. A test makes the machine, usually registers the provider, sets onWait_ if the restart
// needs help, runs the cleanup and compares its report with what the machine then shows.
class SchemaCleanupTest : public ::testing::Test {
 protected:
  void makeMachine(OsPreset preset) {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", preset);
    ASSERT_TRUE(machine_);
  }
  void TearDown() override {
    // Services run as real processes on the NT family and have to end before the machine's
    // directory goes. machine_ is null when it could not be made.
    if (machine_ && machine_->isNtFamily()) {
      EXPECT_EQ(stopMachine(*machine_), ERROR_SUCCESS);
    }
  }

  // regsvr32 Ombrix.dll: the six classes and the provider's registration.
  void registerProvider() {
    // The checks after this call establish the starting state; without them, finding no classes or
    // key later would not show that the cleanup removed them.
    ASSERT_EQ(runProgram(REGSVR32_PATH, {"/s", "Ombrix.dll"}, machine_->dir()), 0);
    ASSERT_EQ(presentClasses().size(), 6u);
    ASSERT_TRUE(providerRegistered());
  }

  std::vector<std::string> presentClasses() {
    wmi::HRESULT status = 0;
    // Opened anew on each call, since other processes change the repository between calls. If it
    // does not open, the list is empty, just as when no class is left.
    auto repository = wmi::Repository::open(*machine_, &status);
    std::vector<std::string> present;
    for (std::string_view name : mervil::kProviderClasses) {
      wmi::ClassDeclaration decl;
      if (repository && repository->getClass("root\\cimv2", name, &decl) == wmi::WBEM_S_NO_ERROR)
        present.emplace_back(name);
    }
    return present;
  }

  void deleteClass(std::string_view name) {
    wmi::HRESULT status = 0;
    auto repository = wmi::Repository::open(*machine_, &status);
    ASSERT_TRUE(repository);
    ASSERT_EQ(repository->deleteClass("root\\cimv2", name), wmi::WBEM_S_NO_ERROR);
  }

  bool providerRegistered() {
    HKEY key = 0;
    if (machine_->registry().openKey(HKEY_CLASSES_ROOT, kProviderClassKey, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    machine_->registry().closeKey(key);
    return true;
  }

  // The manager is kept in the fixture, so it outlives the service object that the test holds as a
  // local. Returns null when either cannot be opened.
  std::unique_ptr<Service> openWinMgmt() {
    Win32Error rc = ERROR_SUCCESS;
    manager_ = ServiceManager::open(*machine_, SC_MANAGER_ALL_ACCESS, &rc);
    if (!manager_) return nullptr;
    return manager_->openService("WinMgmt", SERVICE_ALL_ACCESS, &rc);
  }

  ServiceStatus statusOf(Service& service) {
    ServiceStatus status;
    EXPECT_EQ(service.queryStatus(&status), ERROR_SUCCESS);
    return status;
  }

  // The virtual clock's waits; `onWait` (when set) runs at each wait, with
  // the wait's number from 1.
  mervil::CleanupEnvironment environment() {
    // Starts from the real environment and replaces two parts: waits just add to virtualTime_, and
    // command lines are recorded before they really run. Both lambdas capture the fixture, so the
    // environment must not outlive it.
    mervil::CleanupEnvironment env = mervil::realEnvironment(*machine_);
    env.wait = [this](milliseconds time) {
      virtualTime_ += time;
      // Counted before the hook runs, so that the first wait is number 1.
      ++waits_;
      if (onWait_) onWait_(waits_);
    };
    // Copied before the member is replaced, as the new function would otherwise call itself.
    auto realRun = env.runAndWait;
    env.runAndWait = [this, realRun](std::string_view line) {
      commandLines_.emplace_back(line);
      return realRun(line);
    };
    return env;
  }

  // Members are destroyed in reverse order, so the manager goes before the machine and the machine
  // before its directory.
  halvane::test::TempDir temp_{"mervil"};
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<ServiceManager> manager_;
  milliseconds virtualTime_{0};
  int waits_ = 0;
  std::function<void(int)> onWait_;
  std::vector<std::string> commandLines_;
};

TEST_F(SchemaCleanupTest, AllSixClassesGoTheServiceRestartsAndTheProviderIsUnregistered) {
  makeMachine(OsPreset::W2k);
  registerProvider();
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  // Kept to tell a restarted service from one that never stopped: a new process has another id.
  const std::uint32_t firstPid = statusOf(*service).processId;
  ASSERT_NE(firstPid, 0u) << "registering the provider started the service";
  // A service still starting refuses the stop control, as on Windows; the
  // cleanup here meets a running one.
  ASSERT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_RUNNING; }));
  // Each wait lets the real service process finish stopping.
  onWait_ = [&](int) { eventually([&] { return statusOf(*service).currentState == SERVICE_STOPPED; }); };

  const mervil::CleanupReport report = mervil::runSchemaCleanup(*machine_, environment());

  EXPECT_EQ(report.apartment, com::S_OK);
  EXPECT_EQ(com::apartmentDepth(), 0u) << "COM was not left";
  ASSERT_TRUE(report.removal);
  EXPECT_EQ(report.removal->connected, wmi::WBEM_S_NO_ERROR);
  // The report has one entry per class in the order of kProviderClasses, whether or not the class
  // was there.
  ASSERT_EQ(report.removal->deletions.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(report.removal->deletions[i].className, mervil::kProviderClasses[i]);
    EXPECT_EQ(report.removal->deletions[i].status, wmi::WBEM_S_NO_ERROR) << mervil::kProviderClasses[i];
  }
  EXPECT_TRUE(presentClasses().empty());

  ASSERT_TRUE(report.restart);
  EXPECT_EQ(report.restart->end, mervil::RestartEnd::Started);
  // The service may be stopped at the first look, which takes no wait, or during the first wait,
  // whose hook holds on until it is.
  EXPECT_LE(report.restart->waits, 1);
  EXPECT_EQ(report.restart->startResult, ERROR_SUCCESS);
  EXPECT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_RUNNING; }));
  EXPECT_NE(statusOf(*service).processId, firstPid) << "the service was not restarted";

  // Compares the whole list, so a second command or a changed option fails as well.
  EXPECT_EQ(commandLines_, std::vector<std::string>{"regsvr32 /s /u Ombrix.dll"});
  EXPECT_EQ(report.unregistration, ERROR_SUCCESS);
  EXPECT_FALSE(providerRegistered());
}

TEST_F(SchemaCleanupTest, MissingClassesArePassedOverAndTheOthersGo) {
  makeMachine(OsPreset::W2k);
  registerProvider();
  deleteClass("Quo_NetworkAdapterTeam");
  deleteClass("Quo_NetworkInterfaceController");
  // Waits return at once and the service gets no time to stop. How the restart ends then depends
  // on the host's speed, so it is not checked here.
  onWait_ = [&](int) {};

  const mervil::CleanupReport report = mervil::runSchemaCleanup(*machine_, environment());
  ASSERT_TRUE(report.removal);
  ASSERT_EQ(report.removal->deletions.size(), 6u);
  // The two classes deleted above stand at indexes 1 and 5. Their WBEM_E_NOT_FOUND must not keep
  // the classes after them from being deleted.
  const wmi::HRESULT expected[] = {wmi::WBEM_S_NO_ERROR, wmi::WBEM_E_NOT_FOUND, wmi::WBEM_S_NO_ERROR,
                                   wmi::WBEM_S_NO_ERROR, wmi::WBEM_S_NO_ERROR,  wmi::WBEM_E_NOT_FOUND};
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(report.removal->deletions[i].status, expected[i]) << mervil::kProviderClasses[i];
  EXPECT_TRUE(presentClasses().empty());
  EXPECT_FALSE(providerRegistered());
  // The provider's base class is none of the six and stays.
  wmi::HRESULT status = 0;
  auto repository = wmi::Repository::open(*machine_, &status);
  wmi::ClassDeclaration base;
  EXPECT_EQ(repository->getClass("root\\cimv2", "Quo_ManagedElement", &base), wmi::WBEM_S_NO_ERROR);
}

TEST_F(SchemaCleanupTest, AThreadAlreadyInComDeletesNothingButStillRestartsAndUnregisters) {
  makeMachine(OsPreset::W2k);
  registerProvider();
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  ASSERT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_RUNNING; }));
  onWait_ = [&](int) { eventually([&] { return statusOf(*service).currentState == SERVICE_STOPPED; }); };
  // The test enters COM first, so the cleanup's own attempt gets S_FALSE instead of S_OK, and that
  // makes it skip the removal.
  ASSERT_EQ(com::initializeApartment(), com::S_OK);

  const mervil::CleanupReport report = mervil::runSchemaCleanup(*machine_, environment());

  EXPECT_EQ(report.apartment, com::S_FALSE);
  // One entry is the test's own; the cleanup must neither leave it nor add another.
  EXPECT_EQ(com::apartmentDepth(), 1u) << "the caller's apartment count changed";
  // Balances the test's entry. The count would otherwise reach later tests in this process, and
  // one of them expects it to be 0.
  com::uninitializeApartment();
  EXPECT_FALSE(report.removal);
  // Read after the unregistration, so it also shows that regsvr32 /u takes away the registration
  // but not the classes.
  EXPECT_EQ(presentClasses().size(), 6u);
  ASSERT_TRUE(report.restart);
  EXPECT_EQ(report.restart->end, mervil::RestartEnd::Started);
  EXPECT_EQ(report.unregistration, ERROR_SUCCESS);
  EXPECT_FALSE(providerRegistered());
}

TEST_F(SchemaCleanupTest, AStoppedServiceIsLeftStopped) {
  makeMachine(OsPreset::W2k);
  registerProvider();
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  // The registration's connection started it; a start still pending takes no stop.
  ASSERT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_RUNNING; }));
  ServiceStatus status;
  // Success means the stop was accepted; the process ends later, hence the poll that follows.
  ASSERT_EQ(service->control(SERVICE_CONTROL_STOP, &status), ERROR_SUCCESS);
  ASSERT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_STOPPED; }));
  // In COM already, so no connection starts the service again.
  ASSERT_EQ(com::initializeApartment(), com::S_OK);
  const mervil::CleanupReport report = mervil::runSchemaCleanup(*machine_, environment());
  // Left before the assertions, as a failing ASSERT returns at once and would leave the thread in
  // COM.
  com::uninitializeApartment();
  ASSERT_TRUE(report.restart);
  // The cleanup starts again only what it stopped itself: a service found stopped costs no wait
  // and stays down.
  EXPECT_EQ(report.restart->end, mervil::RestartEnd::AlreadyStopped);
  EXPECT_EQ(waits_, 0);
  EXPECT_EQ(statusOf(*service).currentState, SERVICE_STOPPED);
}

TEST_F(SchemaCleanupTest, TheNinetyFiveFamilyLeavesServicesAloneAndStillUnregisters) {
  makeMachine(OsPreset::Win98);
  registerProvider();
  const mervil::CleanupReport report = mervil::runSchemaCleanup(*machine_, environment());
  // No restart report at all, rather than one with an error: the step is not attempted on Win98,
  // while removal and unregistration run as on W2k.
  EXPECT_FALSE(report.restart);
  EXPECT_EQ(waits_, 0);
  ASSERT_TRUE(report.removal);
  EXPECT_TRUE(presentClasses().empty());
  EXPECT_EQ(report.unregistration, ERROR_SUCCESS);
  EXPECT_FALSE(providerRegistered());
}

TEST_F(SchemaCleanupTest, AnUnregistrationProgramThatCannotStartIsNotReported) {
  makeMachine(OsPreset::W2k);
  registerProvider();
  // A file by the registration program's name in the system directory that
  // is no program the host can run.
  const auto system = machine_->hostPath(machine_->systemDirectory());
  ASSERT_TRUE(system);
  const fs::path impostor = *system / "regsvr32.exe";
  std::ofstream(impostor) << "MZ this is not a program\n";
  // Makes the file executable, so that its content and not a missing permission is what stops it
  // from running.
  fs::permissions(impostor, fs::perms::owner_all);
  onWait_ = [&](int) {};

  const mervil::CleanupReport report = mervil::runSchemaCleanup(*machine_, environment());
  // The failure shows in this field alone; the classes are gone all the same, and the provider's
  // key stays because nothing ran to remove it.
  EXPECT_NE(report.unregistration, ERROR_SUCCESS);
  EXPECT_TRUE(presentClasses().empty()) << "the classes go whatever the unregistration does";
  EXPECT_TRUE(providerRegistered());
}

// The stubborn service stands in for WinMgmt: it stops only when the test
// signals it, after the given wait.
class SlowStopTest : public SchemaCleanupTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlowStopTest, TheServiceIsStartedOnlyWhenSeenStoppedWithinTwentyWaits) {
  // The number of the wait during which the service stops.
  const int stopsAfterWait = GetParam();
  makeMachine(OsPreset::W2k);
  HKEY raw = 0;
  ASSERT_EQ(machine_->registry().createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control",
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw),
            ERROR_SUCCESS);
  RegKey control(machine_->registry(), raw);
  // The machine's stop ends the stubborn one after this.
  ASSERT_EQ(machine_->registry().setValue(control.get(), "ServicesPipeTimeout", REG_DWORD, regDword(3000)),
            ERROR_SUCCESS);
  // No provider is registered in this test, because that would start the service with its usual
  // program before the path is changed.
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  // Replaces the program and leaves the service type, start type and error control alone.
  ASSERT_EQ(service->changeConfig(SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                  std::string(STUBBORN_SERVICE_PATH), std::nullopt),
            ERROR_SUCCESS);
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ASSERT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_RUNNING; }));
  // Taken while the service runs, as the hook needs the id to signal the process.
  const pid_t pid = static_cast<pid_t>(statusOf(*service).processId);
  onWait_ = [&](int wait) {
    if (wait != stopsAfterWait) return;
    ::kill(pid, SIGUSR1);
    // Holds the wait until the stop is visible, so the cleanup's next look is sure to see it and
    // the count of waits is exact.
    eventually([&] { return statusOf(*service).currentState == SERVICE_STOPPED; });
  };

  const mervil::CleanupReport report = mervil::runSchemaCleanup(*machine_, environment());
  ASSERT_TRUE(report.restart);
  // Each wait is 500 ms, so 1 gives 500 ms and 19 gives 9500 ms. With 20 the stop comes during the
  // last wait, too late to be acted on; with 21 the hook never signals, as the waits end at 20.
  // Both report NotStoppedInTime after 20 * 500 = 10000 ms.
  if (stopsAfterWait < 20) {
    EXPECT_EQ(report.restart->end, mervil::RestartEnd::Started);
    EXPECT_EQ(report.restart->waits, stopsAfterWait);
    EXPECT_EQ(virtualTime_, milliseconds(500) * stopsAfterWait);
    EXPECT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_RUNNING; }));
  } else {
    EXPECT_EQ(report.restart->end, mervil::RestartEnd::NotStoppedInTime);
    EXPECT_EQ(report.restart->waits, 20);
    EXPECT_EQ(virtualTime_, milliseconds(10000));
    // Not compared with SERVICE_STOPPED, because with 21 the process has not been signalled and
    // need not have stopped.
    EXPECT_NE(statusOf(*service).currentState, SERVICE_RUNNING) << "started after the budget ran out";
  }
  // Holds in each case: the unregistration runs even when the restart gave up.
  EXPECT_EQ(report.unregistration, ERROR_SUCCESS);
}

// 1 and 19: seen stopped with waits left; 20: seen stopped only by the read
// after the last wait; 21: never within the budget.
INSTANTIATE_TEST_SUITE_P(Waits, SlowStopTest, ::testing::Values(1, 19, 20, 21));

// Here the cleanup runs in a process of its own, with the real clock and without the fixture's
// recording, so there is no report and just the machine's final state can be checked.
TEST_F(SchemaCleanupTest, TheModuleCleansUpWhenCalledThroughRundll32) {
  makeMachine(OsPreset::W2k);
  registerProvider();
  EXPECT_EQ(runProgram(RUNDLL32_PATH, {"Mervil.dll,UninstInitialize"}, machine_->dir()), 0);
  EXPECT_TRUE(presentClasses().empty());
  EXPECT_FALSE(providerRegistered());
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  // Polled, as the service may still be starting when rundll32 returns.
  EXPECT_TRUE(eventually([&] { return statusOf(*service).currentState == SERVICE_RUNNING; }));
  // The second entry point is called after the cleanup and must exit with 0 too.
  EXPECT_EQ(runProgram(RUNDLL32_PATH, {"Mervil.dll,UninstUnInitialize"}, machine_->dir()), 0);
}

}  // namespace
