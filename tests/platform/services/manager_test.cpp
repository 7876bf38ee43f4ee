// The manager process with real own-process services.
#include <fstream>
#include <functional>

#include "service_fixture.h"
#include "services/service_database.h"

namespace scm_test {
namespace {

// How many of the listed services are not the management service that
// every NT-family machine has.
std::size_t servicesBesideWinMgmt(const std::vector<ServiceEntry>& services) {
  std::size_t count = 0;
  // The comparison is exact: a list of WinMgmt and Guarded gives 1, a list of WinMgmt alone gives
  // 0.
  for (const auto& entry : services) count += entry.serviceName == "WinMgmt" ? 0 : 1;
  return count;
}

// The service is watched from two sides: through a handle in this process and through sc, which
// runs as a process of its own. Both reach the same manager, so a stop asked for by sc must show
// up in the handle's status.
TEST_F(ServiceMachineTest, StartQueryAndStopFromTwoProcesses) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Echo");
  ASSERT_TRUE(service);
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ServiceStatus status;
  // start() is answered by the service's first report, which need not be RUNNING yet. The process
  // id and the accepted controls are therefore checked only after this wait.
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &status)) << describe(status);
  EXPECT_NE(status.processId, 0u);
  // The mask keeps just the stop bit, so a service that accepts further controls passes too.
  EXPECT_EQ(status.controlsAccepted & SERVICE_ACCEPT_STOP, SERVICE_ACCEPT_STOP) << describe(status);

  // Another process sees it running and stops it.
  ToolResult query = sc({"query", "echo"});
  EXPECT_EQ(query.status, 0) << query.output;
  EXPECT_NE(query.output.find("STATE              : 4  RUNNING"), std::string::npos) << query.output;
  ToolResult stop = sc({"stop", "Echo"});
  EXPECT_EQ(stop.status, 0) << stop.output;
  ASSERT_TRUE(reachesState(*service, SERVICE_STOPPED, &status)) << describe(status);
  EXPECT_EQ(status.win32ExitCode, 0u) << describe(status);
  // The id reads as 0 as soon as the service has reported its stop, even if its process has not
  // been reaped yet.
  EXPECT_EQ(status.processId, 0u) << describe(status);
}

TEST_F(ServiceMachineTest, KilledServiceProcessReadsAsStopped) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Victim");
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ServiceStatus status;
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &status));
  // SIGKILL leaves the process no chance to report STOPPED. The manager has to learn of the end
  // from the process itself, and records ERROR_PROCESS_ABORTED where a reported stop would have
  // left 0.
  ASSERT_EQ(::kill(static_cast<pid_t>(status.processId), SIGKILL), 0);
  ASSERT_TRUE(reachesState(*service, SERVICE_STOPPED, &status));
  EXPECT_EQ(status.win32ExitCode, ERROR_PROCESS_ABORTED);
  ToolResult query = sc({"query", "Victim"});
  EXPECT_NE(query.output.find("STATE              : 1  STOPPED"), std::string::npos) << query.output;
  // It starts again.
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  EXPECT_TRUE(reachesState(*service, SERVICE_RUNNING));
}

// A service's process may stay a while after it reported its stop. A start
// in that window starts a new process: it waits for a short linger and ends
// a long one, instead of answering that the service is still running.
class LingeringStopTest : public ServiceMachineTest, public ::testing::WithParamInterface<int> {};

TEST_P(LingeringStopTest, StartAfterTheReportedStopStartsANewProcess) {
  auto manager = openManager();
  // With --linger 600000 the process stays for ten minutes after its stop, so the test can finish
  // soon only if the next start() ends that process.
  auto service = createTestService(*manager, "Slow", "--linger " + std::to_string(GetParam()));
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ServiceStatus status;
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &status)) << describe(status);
  // The process is noted now, because the status gives process id 0 once the service reads as
  // stopped.
  const WatchedProcess first = watchProcess(static_cast<pid_t>(status.processId));
  ASSERT_EQ(service->control(SERVICE_CONTROL_STOP, &status), ERROR_SUCCESS) << describe(status);
  ASSERT_TRUE(reachesState(*service, SERVICE_STOPPED, &status)) << describe(status);
  // A long linger is still there; a short one may have ended on a slow machine.
  if (GetParam() > 2000) {
    // Only the 600000 case gets here, as 1000 is below the limit of 2000. Without this check the
    // long case could pass because the process had ended by itself, and the forced end would not
    // be tested.
    ASSERT_FALSE(processGone(first)) << "the service's process should still linger";
  }

  EXPECT_EQ(service->start(), ERROR_SUCCESS);
  // There is no polling here: the old process must be gone by the time start() returns, or two
  // processes of one service could run side by side.
  EXPECT_TRUE(processGone(first));
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &status)) << describe(status);
  EXPECT_NE(static_cast<pid_t>(status.processId), first.pid);
  // The new process would linger as long at the machine's stop.
  ::kill(static_cast<pid_t>(status.processId), SIGKILL);
  EXPECT_TRUE(reachesState(*service, SERVICE_STOPPED));
}

// Milliseconds the process stays: shorter than the start waits, and far longer.
INSTANTIATE_TEST_SUITE_P(Lingers, LingeringStopTest, ::testing::Values(1000, 600000));

// remove() on a running service only marks it. Until the stop the key stays, and both a second
// remove() and a new service of that name are refused; after the stop the entry goes without
// another call.
TEST_F(ServiceMachineTest, DeleteWhileRunningMarksTheKeyAndItGoesAtStop) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Doomed");
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING));
  ASSERT_EQ(service->remove(), ERROR_SUCCESS);

  // This object reads the registry directly and does not ask the manager, so the check shows that
  // the mark is stored in the registry and not just held in the manager's memory.
  services::ServiceDatabase database(machine_->registry());
  EXPECT_TRUE(database.isMarkedForDelete("Doomed"));
  EXPECT_EQ(service->remove(), ERROR_SERVICE_MARKED_FOR_DELETE);
  Win32Error rc = ERROR_SUCCESS;
  // The name is still taken, but the answer tells of the pending delete and is not
  // ERROR_SERVICE_EXISTS.
  EXPECT_FALSE(manager->createService("Doomed", SERVICE_ALL_ACCESS, testServiceConfig(), &rc));
  EXPECT_EQ(rc, ERROR_SERVICE_MARKED_FOR_DELETE);

  ServiceStatus status;
  ASSERT_EQ(service->control(SERVICE_CONTROL_STOP, &status), ERROR_SUCCESS);
  // control() may return at the first report after the stop request, before the key is gone, so
  // the test polls. canonicalName() gives nothing once the name has no entry.
  EXPECT_TRUE(eventually([&] { return !database.canonicalName("Doomed"); }));
  // The handle in `service` is still open at this point: the entry goes at the stop and does not
  // wait for handles to be closed.
  EXPECT_FALSE(manager->openService("Doomed", SERVICE_QUERY_STATUS, &rc));
  EXPECT_EQ(rc, ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceMachineTest, StoppedServiceIsDeletedAtOnce) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Brief");
  // With no process to wait for, the entry must be gone when remove() returns, so the check below
  // does not poll.
  ASSERT_EQ(service->remove(), ERROR_SUCCESS);
  services::ServiceDatabase database(machine_->registry());
  EXPECT_FALSE(database.canonicalName("Brief"));
}

TEST_F(ServiceMachineTest, ServiceThatDoesNotReportIsKilledAfterThePipeTimeout) {
  // The timeout is shortened before the manager is opened and the service started, because start()
  // blocks until the time is up when no report comes.
  setPipeTimeout(200);
  auto manager = openManager();
  auto service = createTestService(*manager, "Mute", "--silent");
  EXPECT_EQ(service->start(), ERROR_SERVICE_REQUEST_TIMEOUT);
  ServiceStatus status;
  ASSERT_TRUE(reachesState(*service, SERVICE_STOPPED, &status));
  // The timeout stays behind as the exit code. The kill that follows it must not turn it into
  // ERROR_PROCESS_ABORTED, the code for a process that dies on its own.
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_REQUEST_TIMEOUT);
}

TEST_F(ServiceMachineTest, ServiceWithoutChannelIsStoppedBySignal) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Deaf", "--no-channel");
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING));
  // The manager notices the closed channel when it reads it; give it the report first.
  ServiceStatus status;
  // Two answers end the loop: ERROR_SUCCESS when the stop went through, and
  // ERROR_SERVICE_NOT_ACTIVE when the service had already ended, for example through an earlier
  // round. After another code the stop is asked for again.
  EXPECT_TRUE(eventually([&] {
    const Win32Error rc = service->control(SERVICE_CONTROL_STOP, &status);
    return rc == ERROR_SUCCESS || rc == ERROR_SERVICE_NOT_ACTIVE;
  }));
  EXPECT_TRUE(reachesState(*service, SERVICE_STOPPED));
}

TEST_F(ServiceMachineTest, StartArgumentsFollowTheCommandLine) {
  const fs::path file = temp_.path() / "args.txt";
  auto manager = openManager();
  // The file's path travels on the service's command line, while the strings given to start() come
  // as separate arguments, which the service writes to that file one per line.
  auto service = createTestService(*manager, "Talker", "--args " + file.string());
  ASSERT_EQ(service->start({"one", "two words"}), ERROR_SUCCESS);
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING));
  std::ifstream in(file);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "one");
  // The argument with a space arrives as one line, so it was not split on its way through the
  // manager.
  EXPECT_EQ(second, "two words");
}

// Each row: what is done, and the code Windows gives for it.
struct ErrorCase {
  const char* what;
  // Gets the manager and both services, so that a row can use whichever it needs. The return value
  // is compared with `expected`.
  std::function<Win32Error(ServiceManager&, Service& running, Service& stopped)> act;
  Win32Error expected;
};

// The rows run in order against one manager, one running and one stopped service. They share
// these, so a row has to leave Runner running and Sleeper stopped and startable for the rows after
// it.
TEST_F(ServiceMachineTest, ErrorCodes) {
  auto manager = openManager();
  auto running = createTestService(*manager, "Runner");
  auto stopped = createTestService(*manager, "Sleeper");
  ASSERT_EQ(running->start(), ERROR_SUCCESS);
  ASSERT_TRUE(reachesState(*running, SERVICE_RUNNING));

  // The handle that createService() returns is dropped, since only the code matters here. If the
  // call works, rc stays ERROR_SUCCESS and the row fails.
  auto create = [](ServiceManager& m, const std::string& name, ServiceConfig config) {
    Win32Error rc = ERROR_SUCCESS;
    m.createService(name, SERVICE_ALL_ACCESS, config, &rc);
    return rc;
  };
  auto open = [](ServiceManager& m, const std::string& name) {
    Win32Error rc = ERROR_SUCCESS;
    m.openService(name, SERVICE_QUERY_STATUS, &rc);
    return rc;
  };
  const std::vector<ErrorCase> cases = {
      {"create an existing service (other case)",
       [&](ServiceManager& m, Service&, Service&) { return create(m, "RUNNER", testServiceConfig()); },
       ERROR_SERVICE_EXISTS},
      {"create with a display name in use",
       [&](ServiceManager& m, Service&, Service&) {
         ServiceConfig config = testServiceConfig();
         // The name in use belongs to the service created as Sleeper, so the comparison of display
         // names has to ignore case.
         config.displayName = "sleeper";
         return create(m, "Other", config);
       },
       ERROR_DUPLICATE_SERVICE_NAME},
      {"create with a backslash in the name",
       [&](ServiceManager& m, Service&, Service&) { return create(m, "a\\b", testServiceConfig()); },
       ERROR_INVALID_NAME},
      {"create with an unknown type",
       [&](ServiceManager& m, Service&, Service&) {
         ServiceConfig config = testServiceConfig();
         config.serviceType = 0x7;
         return create(m, "Bad", config);
       },
       ERROR_INVALID_PARAMETER},
      {"create a process service that starts at boot",
       [&](ServiceManager& m, Service&, Service&) {
         // Boot start is meant for drivers, so it is refused for a process service when it is
         // created. A later row tries the same through changeConfig().
         return create(m, "Bad", testServiceConfig("", SERVICE_BOOT_START));
       },
       ERROR_INVALID_PARAMETER},
      {"create with error control 9",
       [&](ServiceManager& m, Service&, Service&) {
         ServiceConfig config = testServiceConfig();
         // The error control values run from 0 to 3, so 9 is out of range.
         config.errorControl = 9;
         return create(m, "Bad", config);
       },
       ERROR_INVALID_PARAMETER},
      {"open a missing service", [&](ServiceManager& m, Service&, Service&) { return open(m, "Nobody"); },
       ERROR_SERVICE_DOES_NOT_EXIST},
      {"open an empty name", [&](ServiceManager& m, Service&, Service&) { return open(m, ""); }, ERROR_INVALID_NAME},
      {"start a running service", [](ServiceManager&, Service& r, Service&) { return r.start(); },
       ERROR_SERVICE_ALREADY_RUNNING},
      {"stop a stopped service",
       [](ServiceManager&, Service&, Service& s) {
         ServiceStatus status;
         return s.control(SERVICE_CONTROL_STOP, &status);
       },
       ERROR_SERVICE_NOT_ACTIVE},
      {"an unknown control",
       [](ServiceManager&, Service& r, Service&) {
         ServiceStatus status;
         // This goes to the running service, so that it is the control number that gets refused
         // and not the service's state.
         return r.control(0x99, &status);
       },
       ERROR_INVALID_SERVICE_CONTROL},
      {"start a disabled service",
       [](ServiceManager&, Service&, Service& s) {
         // SERVICE_NO_CHANGE leaves the type and the error control as they are, so only the start
         // type is changed.
         Win32Error rc = s.changeConfig(SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, {}, {});
         if (rc) return rc;
         rc = s.start();
         // The start type is put back whatever start() answered, because later rows use the same
         // service. The result of this call is not stored, so rc still holds the code from
         // start().
         s.changeConfig(SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, {}, {});
         return rc;
       },
       ERROR_SERVICE_DISABLED},
      {"change to a boot start of a process service",
       [](ServiceManager&, Service&, Service& s) {
         return s.changeConfig(SERVICE_NO_CHANGE, SERVICE_BOOT_START, SERVICE_NO_CHANGE, {}, {});
       },
       ERROR_INVALID_PARAMETER},
      {"start a service whose program is missing",
       [&](ServiceManager& m, Service&, Service&) {
         ServiceConfig config = testServiceConfig();
         config.binaryPathName = "C:\\WINNT\\system32\\nothere.exe";
         Win32Error rc = ERROR_SUCCESS;
         auto service = m.createService("Ghost", SERVICE_ALL_ACCESS, config, &rc);
         // If the create fails, its code goes into the row's comparison and the null service is
         // not used.
         if (!service) return rc;
         rc = service->start();
         // Ghost is removed so that it does not stay on the machine for later rows. The code from
         // start() was taken before and is what the row returns.
         service->remove();
         return rc;
       },
       ERROR_FILE_NOT_FOUND},
      {"start a driver whose file is missing",
       [&](ServiceManager& m, Service&, Service&) {
         ServiceConfig config;
         config.serviceType = SERVICE_KERNEL_DRIVER;
         // A relative driver path is taken from the Windows folder, so this one means
         // C:\WINNT\System32\Drivers\missing.sys.
         config.binaryPathName = "System32\\Drivers\\missing.sys";
         Win32Error rc = ERROR_SUCCESS;
         auto service = m.createService("NoDriver", SERVICE_ALL_ACCESS, config, &rc);
         if (!service) return rc;
         rc = service->start();
         service->remove();
         return rc;
       },
       ERROR_FILE_NOT_FOUND},
  };
  // EXPECT lets the remaining rows run after a wrong code, and row.what tells which one it was.
  for (const ErrorCase& row : cases) EXPECT_EQ(row.act(*manager, *running, *stopped), row.expected) << row.what;
}

TEST_F(ServiceMachineTest, PlainUserHasReadAccessOnly) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Guarded");
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING));

  ::setenv("WINSYS_PLAIN_USER", "1", 1);
  std::string error;
  auto plainMachine = Machine::open(machineDir_, &error);
  ::unsetenv("WINSYS_PLAIN_USER");
  // The variable is cleared before this check, because a failed ASSERT leaves the test at once and
  // would carry the setting over into later tests of the same process.
  ASSERT_TRUE(plainMachine) << error;
  Win32Error rc = ERROR_SUCCESS;
  EXPECT_FALSE(ServiceManager::open(*plainMachine, SC_MANAGER_ALL_ACCESS, &rc));
  EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
  // Connecting and listing are read rights, so this request is granted where SC_MANAGER_ALL_ACCESS
  // was refused.
  auto reader = ServiceManager::open(*plainMachine, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, &rc);
  ASSERT_TRUE(reader) << rc;
  EXPECT_FALSE(reader->openService("Guarded", SERVICE_ALL_ACCESS, &rc));
  EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
  auto readOnly = reader->openService("Guarded", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, &rc);
  ASSERT_TRUE(readOnly);
  ServiceStatus status;
  EXPECT_EQ(readOnly->queryStatus(&status), ERROR_SUCCESS);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  // The handle carries just the two query rights, so the stop is refused although the service is
  // running.
  EXPECT_EQ(readOnly->control(SERVICE_CONTROL_STOP, &status), ERROR_ACCESS_DENIED);
  // The machine's own management service is there beside the test's.
  EXPECT_EQ(servicesBesideWinMgmt(reader->enumerate(SERVICE_WIN32_OWN_PROCESS, 3)), 1u);

  // With the second argument sc runs as the plain user. It does not get as far as sending the
  // stop: opening the service already fails with code 5, access denied.
  ToolResult stop = sc({"stop", "Guarded"}, true);
  EXPECT_EQ(stop.status, 1);
  EXPECT_NE(stop.output.find("[SC] OpenService FAILED 5:"), std::string::npos) << stop.output;
}

// The manager decides by the caller's own word only to lower its rights:
// a client that skips the library's checks still cannot change anything.
TEST_F(ServiceMachineTest, ManagerChecksEveryRequestItself) {
  auto manager = openManager();
  createTestService(*manager, "Target");
  com::UniqueFd raw;
  ASSERT_TRUE(services::connectToManager(*machine_, &raw));
  services::WireWriter hello;
  // Hello comes first on the connection, and the 1 in it lowers the connection's rights. That is
  // why the requests below must be refused, although the same test process could open the manager
  // with full rights above.
  hello.u32(static_cast<std::uint32_t>(services::Op::Hello)).u32(1);
  ASSERT_TRUE(services::callManager(raw.get(), hello));
  const std::vector<std::pair<const char*, services::WireWriter>> requests = [] {
    std::vector<std::pair<const char*, services::WireWriter>> list;
    services::WireWriter start, remove, shutdown, change;
    // A request is the operation's number followed by its fields. Their order and types have to
    // match what the manager reads, so a change to the wire format has to be made here too.
    start.u32(static_cast<std::uint32_t>(services::Op::Start)).str("Target").strings({});
    remove.u32(static_cast<std::uint32_t>(services::Op::Delete)).str("Target");
    shutdown.u32(static_cast<std::uint32_t>(services::Op::Shutdown));
    // The numbers stand in the order changeConfig() takes them: type, start type, error control.
    // If this request got through, it would disable Target.
    change.u32(static_cast<std::uint32_t>(services::Op::ChangeConfig))
        .str("Target").u32(SERVICE_NO_CHANGE).u32(SERVICE_DISABLED).u32(SERVICE_NO_CHANGE).u32(0).str("").u32(0).str("");
    list.emplace_back("start", start);
    list.emplace_back("delete", remove);
    list.emplace_back("shutdown", shutdown);
    list.emplace_back("change", change);
    return list;
  }();
  // The requests share one connection, so a refusal must leave it usable for the next one. The
  // shutdown is not the last: if it were obeyed, the change after it would be left without its
  // answer.
  for (const auto& [what, request] : requests) {
    auto answer = services::callManager(raw.get(), request);
    ASSERT_TRUE(answer) << what;
    services::WireReader reader(*answer);
    EXPECT_EQ(reader.u32(), ERROR_ACCESS_DENIED) << what;
  }
}

TEST_F(ServiceMachineTest, AutomaticServicesStartOnFirstUseAndAfterRestart) {
  {
    // The block closes the manager and service handles before the machine is stopped.
    auto manager = openManager();
    createTestService(*manager, "Early", "", SERVICE_AUTO_START);
  }
  ASSERT_EQ(stopMachine(*machine_), ERROR_SUCCESS);
  // With no manager process left, Early cannot still be running from an earlier start when it is
  // checked below.
  ASSERT_EQ(managerPid(), 0);

  // First use: a tool opens the machine.
  std::string error;
  auto toolMachine = Machine::openForTool(machineDir_, &error);
  ASSERT_TRUE(toolMachine) << error;
  // Only connect rights are asked for, and this test does not call start(), so a running Early was
  // started as an automatic service.
  auto manager = openManager(SC_MANAGER_CONNECT);
  Win32Error rc = ERROR_SUCCESS;
  auto service = manager->openService("Early", SERVICE_QUERY_STATUS, &rc);
  ASSERT_TRUE(service);
  ServiceStatus before;
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &before));
  const WatchedProcess first = watchProcess(static_cast<pid_t>(before.processId));

  // After a restart it runs again, as a new process.
  RestartReport report = restartMachine(*machine_);
  EXPECT_EQ(report.services, ERROR_SUCCESS);
  EXPECT_TRUE(processGone(first));
  // The handles from before the restart are replaced by new ones, since they belong to the manager
  // that was stopped.
  manager = openManager(SC_MANAGER_CONNECT);
  service = manager->openService("Early", SERVICE_QUERY_STATUS, &rc);
  ASSERT_TRUE(service);
  ServiceStatus after;
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &after));
  EXPECT_NE(after.processId, before.processId);
}

// openForTool() brings up automatic services, as the test before this one shows. Without such a
// service it must not leave a manager process behind.
TEST_F(ServiceMachineTest, OpeningAMachineWithoutAutomaticServicesStartsNothing) {
  std::string error;
  auto toolMachine = Machine::openForTool(machineDir_, &error);
  ASSERT_TRUE(toolMachine) << error;
  EXPECT_EQ(managerPid(), 0);
}

TEST_F(ServiceMachineTest, ConcurrentClients) {
  constexpr int kClients = 4;
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, and a thread writes only the element of
  // its own number, so no lock is needed. An empty text at the end means that the client got
  // through all its steps.
  std::vector<std::string> failures(kClients);
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      // Each client with a machine object of its own, as separate programs
      // have: one Machine (and its registry connection) is not shared
      // between threads.
      std::string error;
      auto machine = Machine::open(machineDir_, &error);
      // The cast to void lets the lambda store the message and leave in one statement, although it
      // returns nothing.
      if (!machine) return void(failures[i] = "machine " + error);
      Win32Error rc = ERROR_SUCCESS;
      auto manager = ServiceManager::open(*machine, SC_MANAGER_ALL_ACCESS, &rc);
      if (!manager) return void(failures[i] = "open " + std::to_string(rc));
      const std::string name = "Busy" + std::to_string(i);
      auto service = manager->createService(name, SERVICE_ALL_ACCESS, testServiceConfig(), &rc);
      if (!service) return void(failures[i] = "create " + std::to_string(rc));
      // rc is set and tested in one step: ERROR_SUCCESS is 0, so a failure code ends this client
      // and lands in its message.
      if ((rc = service->start())) return void(failures[i] = "start " + std::to_string(rc));
      ServiceStatus status;
      if (!eventually([&] { return service->queryStatus(&status) == 0 && status.currentState == SERVICE_RUNNING; }))
        return void(failures[i] = "never running");
      if ((rc = service->control(SERVICE_CONTROL_STOP, &status))) return void(failures[i] = "stop " + std::to_string(rc));
      if (!eventually([&] { return service->queryStatus(&status) == 0 && status.currentState == SERVICE_STOPPED; }))
        return void(failures[i] = "never stopped");
      // The service has stopped by now, so its entry goes at once. The count of 0 at the end of
      // the test depends on that.
      if ((rc = service->remove())) return void(failures[i] = "delete " + std::to_string(rc));
    });
  // Other processes ask meanwhile.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sc({"query"}).status, 0);
  // The threads use `failures` by reference, so they must have ended before it is read and before
  // it is destroyed.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], "") << "client " << i;
  EXPECT_EQ(servicesBesideWinMgmt(openManager()->enumerate(SERVICE_WIN32_OWN_PROCESS, 3)), 0u);
}

TEST_F(ServiceMachineTest, DeletingTheMachineFolderEndsTheManagerAndItsServices) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Orphan");
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ServiceStatus status;
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &status));
  // Both processes are noted while the machine's folder is still there and they can be looked up.
  const WatchedProcess managerProcess = watchProcess(managerPid());
  const WatchedProcess serviceProcess = watchProcess(static_cast<pid_t>(status.processId));
  ASSERT_GT(managerProcess.pid, 0);
  // Nobody sends a stop here. The manager has to notice by itself that its folder is gone and take
  // its services with it, which may need a moment, so both checks below poll.
  fs::remove_all(machineDir_);
  EXPECT_TRUE(eventually([&] { return processGone(managerProcess); }));
  EXPECT_TRUE(eventually([&] { return processGone(serviceProcess); }));
}

TEST_F(ServiceMachineTest, WinsysStopEndsTheServicesAndTheNextUseStartsAgain) {
  auto manager = openManager();
  auto service = createTestService(*manager, "Worker");
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  ServiceStatus status;
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING, &status));
  const WatchedProcess managerProcess = watchProcess(managerPid());
  const WatchedProcess serviceProcess = watchProcess(static_cast<pid_t>(status.processId));

  ToolResult stop = runTool(WINSYS_TOOL_PATH, {"stop", "--machine", machineDir_.string()}, machineDir_);
  EXPECT_EQ(stop.status, 0) << stop.output;
  // The service must be gone when the tool returns, but the manager may take a little longer, so
  // only the manager's end is polled for.
  EXPECT_TRUE(processGone(serviceProcess));
  EXPECT_TRUE(eventually([&] { return processGone(managerProcess); }));
  EXPECT_EQ(managerPid(), 0);

  // A new manager: the service is there, stopped, never started since.
  manager = openManager();
  Win32Error rc = ERROR_SUCCESS;
  service = manager->openService("Worker", SERVICE_ALL_ACCESS, &rc);
  ASSERT_TRUE(service);
  ASSERT_EQ(service->queryStatus(&status), ERROR_SUCCESS);
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  // The earlier run leaves no trace: the entry is still in the registry, but the run state
  // belonged to the old manager, so the new one reports the service as if it had not been started
  // before.
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_NEVER_STARTED);
}

// A Win98 machine has no service manager, so opening one must fail with a clear code and must not
// try to start a process. The test creates its own machine, because this one needs a different
// system preset.
TEST(ServiceManager95Family, HasNoServiceControlManager) {
  halvane::test::TempDir temp("scm95");
  InitOptions options;
  options.os = OsPreset::Win98;
  std::string error;
  auto machine = Machine::create(temp.path() / "m", options, &error);
  ASSERT_TRUE(machine) << error;
  Win32Error rc = ERROR_SUCCESS;
  EXPECT_FALSE(ServiceManager::open(*machine, SC_MANAGER_CONNECT, &rc));
  EXPECT_EQ(rc, ERROR_CALL_NOT_IMPLEMENTED);
  // Having no services to run counts as success, so a caller can use this without first asking
  // which family the machine belongs to.
  EXPECT_EQ(ensureMachineRunning(*machine), ERROR_SUCCESS);
  ToolResult query = runTool(SC_TOOL_PATH, {"query"}, temp.path() / "m");
  EXPECT_EQ(query.status, 1);
  // 120 is the number of ERROR_CALL_NOT_IMPLEMENTED, the code the library gave above, so the tool
  // passes the same answer on.
  EXPECT_EQ(query.output, "[SC] OpenSCManager FAILED 120:\n\nThis function is not supported on this system.\n\n");
}

}  // namespace
}  // namespace scm_test
