// The tarvex program end to end: options, exit statuses, --virtual-time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine_fixture.h"

namespace tarvex::test {
namespace {

class ProgramTest : public EngineTest {
 protected:
  struct Result {
    int status = -1;
    std::string output;
  };

  // Runs the program with `arguments` (already shell-quoted), standard input
  // from /dev/null, and collects standard output and error.
  Result runProgram(const std::string& arguments) {
    static int counter = 0;
    const auto outFile = root_ / ("program-out" + std::to_string(++counter) + ".txt");
    const std::string command = std::string("'") + TARVEX_PROGRAM + "' " + arguments + " </dev/null >'" +
                                outFile.string() + "' 2>&1";
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.output = readFile(outFile);
    return result;
  }

  std::string machineOption() { return "--machine '" + (root_ / "machine").string() + "' "; }

  std::filesystem::path script(const std::string& text) {
    static int counter = 0;
    const auto file = root_ / ("program-script" + std::to_string(++counter) + ".scr");
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
};

struct ProgramCase {
  std::string name;
  std::string arguments;  // "%M" is the machine option, "%S" the script's path
  std::string script;
  int status;
  std::string outputHas;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class ProgramCaseTest : public ProgramTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramCaseTest, ExitsWithItsStatus) {
  std::string arguments = GetParam().arguments;
  if (auto m = arguments.find("%M"); m != std::string::npos) arguments.replace(m, 2, machineOption());
  if (auto s = arguments.find("%S"); s != std::string::npos) arguments.replace(s, 2, "'" + script(GetParam().script).string() + "'");
  const Result r = runProgram(arguments);
  EXPECT_EQ(r.status, GetParam().status) << r.output;
  EXPECT_NE(r.output.find(GetParam().outputHas), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramCaseTest,
    ::testing::Values(
        ProgramCase{"Help", "--help", "", 0, "Exit status:"},
        ProgramCase{"HelpNamesTheOnlyMode", "--help", "", 0, "only mode"},
        ProgramCase{"Version", "--version", "", 0, "tarvex 2.1"},
        ProgramCase{"UnknownOption", "--bogus", "", 2, "unknown option '--bogus'"},
        ProgramCase{"MachineWithoutDirectory", "--machine", "", 2, "--machine needs a directory"},
        ProgramCase{"AnswersFileMissing", "%M --answers /nonexistent/answers.txt %S", "EXIT", 2, "answers"},
        ProgramCase{"EndOfScript", "%M --headless --virtual-time %S", "#A,1", 0, ""},
        ProgramCase{"Exit", "%M --virtual-time %S", "EXIT\nFOO", 0, ""},
        ProgramCase{"FatalStop", "%M --virtual-time %S", "GOTO,NOWHERE", 1, "FATAL ERROR label not found"},
        ProgramCase{"FatalHandled", "%M --virtual-time %S", "GOTO,X\n:ON_FATAL_ERROR", 0, ""},
        ProgramCase{"EmptyScriptShowsCaption", "%M --virtual-time %S", "", 0, "Tarvex V2.1"},
        ProgramCase{"LongDelayOnTheVirtualClock", "%M --virtual-time %S", "DELAY,36000\nEXIT", 0, ""},
        ProgramCase{"FurtherArgumentsIgnored", "%M --virtual-time %S extra args", "EXIT", 0, ""},
        ProgramCase{"RealTimeShortScript", "%M %S", "TIMING_RUN,1\n#A,1\nEXIT", 0, ""},
        ProgramCase{"AnswersFileReadable", "%M --virtual-time --answers /dev/null %S", "GOTO,NOWHERE", 1, "FATAL ERROR"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProgramTest, MissingScriptFileIsStatusOne) {
  const Result r = runProgram(machineOption() + "--virtual-time '" + (root_ / "missing.scr").string() + "'");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("missing.scr"), std::string::npos) << r.output;
}

TEST_F(ProgramTest, WritesTheLogOfARun) {
  const auto log = root_ / "program.log";
  const auto file = script("LOG," + log.string() + "\n#A,1\n");
  const Result r = runProgram(machineOption() + "--virtual-time '" + file.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(readFile(log).find("#A,1\r\n"), std::string::npos);
}

// A RunOnce entry or another Windows program names the script by its
// Windows path; the file is found on the machine's drive.
TEST_F(ProgramTest, ScriptNamedByItsWindowsPath) {
  const auto folder = machine_->hostPath("C:\\Setup Files");
  ASSERT_TRUE(folder);
  std::filesystem::create_directories(*folder);
  std::ofstream(*folder / "stage2.scr", std::ios::binary) << "LOG,C:\\stage2.log\n#STAGE,two\nDEBUG\n";
  const Result r = runProgram(machineOption() + "--virtual-time 'C:\\SETUP FILES\\stage2.scr'");
  EXPECT_EQ(r.status, 0) << r.output;
  const auto log = machine_->hostPath("C:\\stage2.log");
  ASSERT_TRUE(log);
  EXPECT_NE(readFile(*log).find("STAGE = two"), std::string::npos);
  const Result missing = runProgram(machineOption() + "--virtual-time 'C:\\Setup Files\\none.scr'");
  EXPECT_EQ(missing.status, 1) << missing.output;
}

TEST_F(ProgramTest, ExampleInstallationScriptRuns) {
  const auto log = machine_->hostPath("C:\\install-demo.log");
  ASSERT_TRUE(log);
  std::filesystem::remove(*log);
  const Result r = runProgram(machineOption() + "--virtual-time '" EXAMPLES_DIR "/install-demo.scr'");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string text = readFile(*log);
  EXPECT_NE(text.find("STEP_SETTINGS = speed auto, duplex auto, priority tagging on\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SUMMARY = Halvane network adapter driver 2.1 prepared for the "), std::string::npos) << text;
  EXPECT_EQ(text.find("FATAL ERROR"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarvex::test
