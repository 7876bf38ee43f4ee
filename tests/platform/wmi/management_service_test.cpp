// The management service WinMgmt on an NT-family machine: registered by the
// machine's creation, started by a connection when it is stopped, stopped
// and started through the service control manager.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/com_inproc.h"
#include "winsys/machine.h"
#include "winsys/services.h"
#include "winsys/wbem.h"

namespace {

using namespace winsys;
using namespace winsys::wmi;
using com::ComPtr;

// Polls until `done` holds or ten seconds passed (a real process is waited for).
template <typename Done>
bool eventually(Done done) {
  // The steady clock keeps the limit right when the system time is changed. The condition is
  // tested once more after the deadline, so a change during the last sleep still counts.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class ManagementServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", OsPreset::W2k);
    ASSERT_TRUE(machine_);
  }
  // Runs after a failed test too, so the machine is stopped before its folder goes away. The check
  // covers a SetUp that created no machine.
  void TearDown() override {
    if (machine_) {
      EXPECT_EQ(stopMachine(*machine_), ERROR_SUCCESS);
    }
  }

  // The manager is kept in the fixture, so it outlives the service a test holds. A second call
  // replaces it. Returns null on failure, which the tests assert on.
  std::unique_ptr<Service> openWinMgmt() {
    Win32Error rc = ERROR_SUCCESS;
    manager_ = ServiceManager::open(*machine_, SC_MANAGER_ALL_ACCESS, &rc);
    EXPECT_TRUE(manager_) << rc;
    if (!manager_) return nullptr;
    auto service = manager_->openService("WinMgmt", SERVICE_ALL_ACCESS, &rc);
    EXPECT_TRUE(service) << rc;
    return service;
  }

  // Asks the service manager each time, so it can be polled.
  std::uint32_t state(Service& service) {
    ServiceStatus status;
    EXPECT_EQ(service.queryStatus(&status), ERROR_SUCCESS);
    return status.currentState;
  }

  // Returns the status of the first step that fails, and needs an apartment. Both interfaces are
  // released on return, so a service seen running afterwards is not held up by an open connection.
  HRESULT connect() {
    ComPtr<IWbemLocator> locator;
    HRESULT status = com::createInProcessInstance(*machine_, CLSID_WbemLocator, IID_IWbemLocator, locator.putVoid());
    if (com::failed(status)) return status;
    ComPtr<IWbemServices> services;
    return locator->ConnectServer(u"root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put());
  }

  halvane::test::TempDir temp_{"wmisvc"};
  std::unique_ptr<Machine> machine_;
  // Last member, so it is destroyed before the machine it was opened on.
  std::unique_ptr<ServiceManager> manager_;
};

TEST_F(ManagementServiceTest, IsRegisteredAsADemandStartOwnProcessService) {
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  ServiceConfig config;
  ASSERT_EQ(service->queryConfig(&config), ERROR_SUCCESS);
  EXPECT_EQ(config.serviceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config.startType, SERVICE_DEMAND_START);
  // Creating the machine only registers the service; nothing has asked for it yet.
  EXPECT_EQ(state(*service), SERVICE_STOPPED);
}

TEST_F(ManagementServiceTest, AConnectionStartsTheStoppedServiceAgainAndAgain) {
  com::initializeApartment();
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  ASSERT_EQ(connect(), WBEM_S_NO_ERROR);
  // Polled, so the test does not require the service to be running at the moment the connection
  // returns.
  EXPECT_TRUE(eventually([&] { return state(*service) == SERVICE_RUNNING; }));

  ServiceStatus status;
  ASSERT_EQ(service->control(SERVICE_CONTROL_STOP, &status), ERROR_SUCCESS);
  // An accepted stop request does not mean the process has ended. Connecting earlier could meet a
  // service that is still stopping.
  ASSERT_TRUE(eventually([&] { return state(*service) == SERVICE_STOPPED; }));
  ASSERT_EQ(connect(), WBEM_S_NO_ERROR);
  EXPECT_TRUE(eventually([&] { return state(*service) == SERVICE_RUNNING; }));
  // A second connection to the running service starts nothing new.
  ASSERT_EQ(service->queryStatus(&status), ERROR_SUCCESS);
  // The same process id after another connection shows that no new process took over.
  const auto pid = status.processId;
  ASSERT_EQ(connect(), WBEM_S_NO_ERROR);
  ASSERT_EQ(service->queryStatus(&status), ERROR_SUCCESS);
  EXPECT_EQ(status.processId, pid);
  com::uninitializeApartment();
}

TEST_F(ManagementServiceTest, AServiceThatCannotStartFailsTheConnection) {
  com::initializeApartment();
  auto service = openWinMgmt();
  ASSERT_TRUE(service);
  // Changes the start type only; the other arguments leave their settings as they are.
  ASSERT_EQ(service->changeConfig(SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, std::nullopt, std::nullopt),
            ERROR_SUCCESS);
  // The service error itself must come through, wrapped as an HRESULT, and not a general
  // connection failure.
  EXPECT_EQ(connect(), com::hresultFromWin32(ERROR_SERVICE_DISABLED));
  com::uninitializeApartment();
}

TEST_F(ManagementServiceTest, TheProgramRefusesToRunByHand) {
  const pid_t pid = ::fork();
  // The child only replaces itself or leaves through _exit, so it never runs the test program's
  // own cleanup. Code 127 marks a failed exec and cannot be mistaken for the expected 2.
  if (pid == 0) {
    ::execl(WINMGMT_PATH, WINMGMT_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit code means something only if the process ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
