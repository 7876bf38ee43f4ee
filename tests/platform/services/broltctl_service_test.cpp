// The control service registered by `broltctl /service` runs under the manager.
#include "service_fixture.h"

namespace scm_test {
namespace {

using BroltCtlServiceTest = ServiceMachineTest;

// Registers the control service with the broltctl program, then starts and stops it with the sc
// tool, while a handle opened in the test process watches its state. Registration has to come
// first, because it creates the service that the later steps name. The query text is compared only
// after the handle has seen RUNNING, so its STATE line cannot still show a pending start.
TEST_F(BroltCtlServiceTest, RegisteredServiceStartsReportsRunningAndStops) {
  ToolResult registration = runTool(BROLTCTL_PATH, {"/service"}, machineDir_);
  ASSERT_EQ(registration.status, 0) << registration.output;

  ToolResult start = sc({"start", "HalvaneBroltCtl"});
  ASSERT_EQ(start.status, 0) << start.output;
  auto manager = openManager();
  Win32Error rc = ERROR_SUCCESS;
  auto service = manager->openService("HalvaneBroltCtl", SERVICE_QUERY_STATUS, &rc);
  ASSERT_TRUE(service) << rc;
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING));
  ToolResult query = sc({"query", "HalvaneBroltCtl"});
  // These lines are searched for as one string, so they must follow each other exactly, while
  // other text may stand before or after them.
  EXPECT_NE(query.output.find("SERVICE_NAME: HalvaneBroltCtl\n"
                              "        TYPE               : 10  WIN32_OWN_PROCESS\n"
                              "        STATE              : 4  RUNNING\n"
                              "                                (STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n"),
            std::string::npos)
      << query.output;

  ToolResult stop = sc({"stop", "HalvaneBroltCtl"});
  EXPECT_EQ(stop.status, 0) << stop.output;
  ServiceStatus status;
  ASSERT_TRUE(reachesState(*service, SERVICE_STOPPED, &status));
  EXPECT_EQ(status.win32ExitCode, 0u);
}

}  // namespace
}  // namespace scm_test
