// The sc tool's lines and exit statuses.
#include "service_fixture.h"

namespace scm_test {
namespace {

using ScToolTest = ServiceMachineTest;

// The steps form one chain and must keep their order: each sc call is a process of its own, so
// what one step leaves for the next lives in the machine. A service is created, started, refused a
// second start, stopped, reconfigured and deleted, and the text of sc is checked on the way.
TEST_F(ScToolTest, CreateQueryStartStopDeleteLines) {
  const std::string bin = std::string(TEST_SERVICE_PATH);
  ToolResult create = sc({"create", "Lines", "binPath=", bin, "start=", "demand", "DisplayName=", "Line test"});
  EXPECT_EQ(create.status, 0);
  EXPECT_EQ(create.output, "[SC] CreateService SUCCESS\n");

  // The name is asked in lower case and comes back as "Lines", so lookup ignores case and the
  // spelling given at creation is shown. Exit code 1077 is the Windows code for a service not
  // started since the last boot.
  ToolResult query = sc({"query", "lines"});
  EXPECT_EQ(query.status, 0);
  EXPECT_EQ(query.output,
            "\nSERVICE_NAME: Lines\n"
            "        TYPE               : 10  WIN32_OWN_PROCESS\n"
            "        STATE              : 1  STOPPED\n"
            "                                (NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n"
            "        WIN32_EXIT_CODE    : 1077  (0x435)\n"
            "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
            "        CHECKPOINT         : 0x0\n"
            "        WAIT_HINT          : 0x0\n");

  ToolResult qc = sc({"qc", "Lines"});
  EXPECT_EQ(qc.status, 0);
  EXPECT_EQ(qc.output,
            "[SC] QueryServiceConfig SUCCESS\n\n"
            "SERVICE_NAME: Lines\n"
            "        TYPE               : 10  WIN32_OWN_PROCESS\n"
            "        START_TYPE         : 3   DEMAND_START\n"
            "        ERROR_CONTROL      : 1   NORMAL\n"
            "        BINARY_PATH_NAME   : " + bin + "\n"
            "        LOAD_ORDER_GROUP   : \n"
            "        TAG                : 0\n"
            "        DISPLAY_NAME       : Line test\n"
            "        DEPENDENCIES       : \n"
            "        SERVICE_START_NAME : LocalSystem\n");

  ASSERT_EQ(sc({"start", "Lines"}).status, 0);
  auto manager = openManager();
  Win32Error rc = ERROR_SUCCESS;
  auto service = manager->openService("Lines", SERVICE_QUERY_STATUS, &rc);
  // A successful start does not prove that the service runs yet, so the test polls before it
  // checks the text. The call also records the process id, which lets TearDown check that this
  // process ended.
  ASSERT_TRUE(reachesState(*service, SERVICE_RUNNING));
  query = sc({"query", "Lines"});
  // Only this part is matched. The 1077 from before the start must have given way to 0.
  EXPECT_NE(query.output.find("        STATE              : 4  RUNNING\n"
                              "                                (STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n"
                              "        WIN32_EXIT_CODE    : 0  (0x0)\n"),
            std::string::npos)
      << query.output;

  ToolResult again = sc({"start", "Lines"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.output, "[SC] StartService FAILED 1056:\n\nAn instance of the service is already running.\n\n");

  // Without a name the listing puts DISPLAY_NAME straight after SERVICE_NAME, while a query for
  // one service goes on with TYPE.
  ToolResult all = sc({"query"});
  EXPECT_NE(all.output.find("SERVICE_NAME: Lines\nDISPLAY_NAME: Line test\n"), std::string::npos) << all.output;

  ToolResult stop = sc({"stop", "Lines"});
  EXPECT_EQ(stop.status, 0);
  EXPECT_NE(stop.output.find("SERVICE_NAME: Lines\n"), std::string::npos);
  ASSERT_TRUE(reachesState(*service, SERVICE_STOPPED));

  ToolResult config = sc({"config", "Lines", "start=", "auto"});
  EXPECT_EQ(config.output, "[SC] ChangeServiceConfig SUCCESS\n");
  EXPECT_NE(sc({"qc", "Lines"}).output.find("START_TYPE         : 2   AUTO_START"), std::string::npos);

  ToolResult remove = sc({"delete", "Lines"});
  EXPECT_EQ(remove.status, 0);
  EXPECT_EQ(remove.output, "[SC] DeleteService SUCCESS\n");
  // `service` still holds an open handle here, and the name must be gone all the same.
  ToolResult gone = sc({"query", "Lines"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.output,
            "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\n\n"
            "The specified service does not exist as an installed service.\n\n");
}

TEST_F(ScToolTest, BadArgumentsExitWithTwo) {
  // X is never created. A missing service gives status 1, as the test above shows, so status 2 for
  // start and config means that the arguments were refused first.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"frobnicate", "X"},
      {"start"},
      {"create", "X"},
      {"create", "X", "binPath=", "/bin/true", "start=", "sometimes"},
      {"config", "X"},
      {"config", "X", "colour=", "red"},
      {"create", "X", "binPath="},
  };
  for (const auto& line : lines) {
    std::string joined;
    for (const auto& word : line) joined += word + " ";
    EXPECT_EQ(sc(line).status, 2) << joined;
  }
  EXPECT_EQ(sc({"--help"}).status, 0);
  EXPECT_NE(sc({"--help"}).output.find("Exit status"), std::string::npos);
}

}  // namespace
}  // namespace scm_test
