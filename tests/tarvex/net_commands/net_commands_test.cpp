// NET_CONNECT and NET_DISCONNECT without a server: the parameter rules,
// failures through ErrorFlag (never fatal), and the password kept out of
// the log, the debug trace and the variable dump.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine_fixture.h"

namespace tarvex::test {
namespace {

class NetCommandsTest : public FreshMachineTest {};

std::string wholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RuleCase {
  const char* name;
  std::string script;
  int status;
  bool errorFlag;
  std::optional<std::string> after;  // the variable AFTER: the script went on
  std::string fatal;                 // the FATAL ERROR line's text, when fatal
};

TEST_F(NetCommandsTest, RulesOfTheCommands) {
  const RuleCase cases[] = {
      {"disconnect of a letter never connected", "NET_DISCONNECT,Z:\n#AFTER,1", 0, true, "1", ""},
      {"disconnect of a local drive", "NET_DISCONNECT,C\n#AFTER,1", 0, true, "1", ""},
      {"only the first character counts", "NET_DISCONNECT,Qwerty\n#AFTER,1", 0, true, "1", ""},
      // A comma at the end gives no parameter: the empty one comes from a variable.
      {"an empty parameter is fatal", "#EMPTY,\nNET_DISCONNECT,#EMPTY\n#AFTER,1", 1, false, std::nullopt,
       "NET_DISCONNECT"},
      {"disconnect without a parameter", "NET_DISCONNECT\n#AFTER,1", 1, false, std::nullopt,
       "Incorrect number of params for NET_DISCONNECT"},
      {"connect with three parameters", "NET_CONNECT,\\\\s\\x,ann,pw\n#AFTER,1", 1, false, std::nullopt,
       "Incorrect number of params for NET_CONNECT"},
      {"connect to a server nobody knows", "NET_CONNECT,\\\\no-such-server.invalid\\x,ann,pw,Z:\n#AFTER,1", 0, true,
       "1", ""},
      {"connect to a letter in use", "NET_CONNECT,\\\\no-such-server.invalid\\x,ann,pw,C:\n#AFTER,1", 0, true, "1",
       ""},
      {"connect to no letter", "#EMPTY,\nNET_CONNECT,\\\\srv\\x,ann,pw,#EMPTY\n#AFTER,1", 0, true, "1", ""},
      {"a failed connect clears with the next success", "NET_CONNECT,\\\\srv\\x,ann,pw,1:\nFILE_DIREXISTS,C:\\\n#AFTER,1",
       0, false, "1", ""},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun result = run(c.script);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.var("AFTER"), c.after);
    if (c.status == 0) {
      EXPECT_EQ(result.form->ErrorFlag, c.errorFlag);
    }
    if (!c.fatal.empty()) {
      const StringList log = result.log();
      EXPECT_NE(std::find(log.begin(), log.end(), "FATAL ERROR " + c.fatal), log.end()) << ::testing::PrintToString(log);
    }
    EXPECT_FALSE(machine().drive('Z'));
  }
}

TEST_F(NetCommandsTest, ThePasswordIsMaskedInTheLogTheTraceAndTheDump) {
  const std::string secret = "Pa55-word-Xy";
  const auto logFile = host("C:\\net.log");
  ScriptRun result = run("LOG,C:\\net.log\nDEBUG\n#PWD," + secret + "\n#NOTE,pw is " + secret +
                         "\nNET_CONNECT,\\\\no-such-server.invalid\\x,ann,#PWD,Z:\n"
                         "NET_CONNECT,\\\\no-such-server.invalid\\x,ann," + secret + ",Y:\n#AFTER,1");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.var("AFTER"), "1");
  const std::string log = wholeFile(logFile);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find(secret), std::string::npos) << log;
  // What the log shows instead: the lines with the password masked, the
  // trace's parameter, the variables with their names.
  EXPECT_NE(log.find("NET_CONNECT,\\\\no-such-server.invalid\\x,ann,********,Z:\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("NET_CONNECT,\\\\no-such-server.invalid\\x,ann,********,Y:\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   Par = '********'\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   Par = 'ann'\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("PWD = ********\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("#PWD,********\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("NOTE = pw is ********\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvex::test
