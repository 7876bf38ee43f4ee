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
  ScriptRun result = run("LOG,C:\\net.log\nDEBUG\n#PWD," + secret + "\n#NOTE,pw is #PWD" +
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
  // A variable built from the password is masked whole, its line too.
  EXPECT_NE(log.find("NOTE = ********\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("#NOTE,********\r\n"), std::string::npos) << log;
}

// Only what came from the password is masked. Its letters elsewhere are
// other text: masking them would print the password in the gap they leave
// ("Service ******** 4" for the password Pack), and a password that is a
// common word would show wherever the word stands.
TEST_F(NetCommandsTest, UnrelatedTextWithThePasswordsLettersIsLeftWhole) {
  struct Case {
    const char* name;
    std::string password;
  };
  const Case cases[] = {{"the word in the service pack variable", "Pack"}, {"a common word", "the"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto logFile = host("C:\\net.log");
    ScriptRun result = run("LOG,C:\\net.log\nDEBUG\n#WORDS,Pack the box and Service Pack 4\n"
                           "#SERVICE,#OS_CSD\n"
                           "NET_CONNECT,\\\\no-such-server.invalid\\x,ann," + c.password + ",Z:\n#AFTER,1");
    ASSERT_EQ(result.status, 0);
    const std::string csd = *result.var("OS_CSD");
    const std::string log = wholeFile(logFile);
    EXPECT_NE(log.find("NET_CONNECT,\\\\no-such-server.invalid\\x,ann,********,Z:\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("   Par = '********'\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("OS_CSD = " + csd + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("SERVICE = " + csd + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("#WORDS,Pack the box and Service Pack 4\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WORDS = Pack the box and Service Pack 4\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("   Par = 'Pack the box and Service Pack 4'\r\n"), std::string::npos) << log;
    // The one masked parameter is the only mask in the log, echo and trace.
    std::size_t masks = 0;
    for (std::size_t at = log.find("********"); at != std::string::npos; at = log.find("********", at + 1)) ++masks;
    EXPECT_EQ(masks, 2u) << log;
  }
}

// What the password was made of is masked with it, and so is what was
// built from any of it: the variables it was made of, the lines that set
// them, and a variable that holds a part, whole.
TEST_F(NetCommandsTest, ThePartsOfAPasswordAreMasked) {
  const auto logFile = host("C:\\net.log");
  ScriptRun result = run("LOG,C:\\net.log\nDEBUG\n#HEAD,Qu1\n#TAIL,x-Zz\n#PWD,#HEAD#TAIL\n#PATH,C:\\#HEAD\n"
                         "#OTHER,#OS_CSD\nNET_CONNECT,\\\\no-such-server.invalid\\x,ann,#PWD,Z:\n#AFTER,1");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.var("PATH"), "C:\\Qu1");
  const std::string log = wholeFile(logFile);
  for (const char* hidden : {"Qu1", "x-Zz"}) EXPECT_EQ(log.find(hidden), std::string::npos) << hidden << "\n" << log;
  for (const char* line : {"#HEAD,********", "#TAIL,********", "#PWD,********", "#PATH,********", "HEAD = ********",
                           "TAIL = ********", "PWD = ********", "PATH = ********", "   Par = '********'"})
    EXPECT_NE(log.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << log;
  // A variable built from other variables only is not touched.
  EXPECT_NE(log.find("OTHER = " + *result.var("OS_CSD") + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("#OTHER,#OS_CSD\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvex::test
