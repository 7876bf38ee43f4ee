// What a new user meets first, through the real program: the shell's
// questions take their default button without a terminal, the folder
// browser takes only folders that exist, and what cannot be shown in the
// log (the log itself not written, an unreadable answers file) is said once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine_fixture.h"

namespace tarvex::test {
namespace {

// Starts the real program with a script and checks its status, its output and what it leaves on
// the machine's drives. runScript writes the script, adds the options and waits for the program to
// end; answers writes the replies that the --answers option feeds to the script's questions. Files
// the scripts name by Windows path are created and checked through onDrive, which maps them to
// host paths. Messages that must appear a fixed number of times are checked with count.
class ProgramDefaultsTest : public EngineTest {
 protected:
  struct Result {
    int status = -1;
    std::string output;
  };

  Result runScript(const std::string& text, std::vector<std::string> options = {}) {
    static int counter = 0;
    const auto script = root_ / ("defaults" + std::to_string(++counter) + ".scr");
    std::ofstream(script, std::ios::binary) << text;
    std::vector<std::string> arguments{"--machine", (root_ / "machine").string(), "--virtual-time"};
    // Options go before the script's path, because arguments after the script are ignored by the
    // program.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(script.string());
    ChildProcess tarvex(TARVEX_PROGRAM, arguments);
    Result result;
    // The output is copied only after finish, since the program can still write until it ends.
    result.status = tarvex.finish();
    result.output = tarvex.output;
    return result;
  }

  std::filesystem::path answers(const std::string& text) {
    static int counter = 0;
    const auto file = root_ / ("answers" + std::to_string(++counter) + ".txt");
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  std::filesystem::path onDrive(std::string_view windowsPath) {
    auto host = machine_->hostPath(windowsPath);
    // An ASSERT cannot be used in a function that returns a value, so a failed mapping is recorded
    // and the caller goes on with an empty path.
    EXPECT_TRUE(host);
    return host.value_or(std::filesystem::path());
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search restarts one character further on, so overlapping matches count too: \"aa\" is
    // found twice in \"aaa\".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(ProgramDefaultsTest, DeleteWithoutTerminalTakesTheDefaultYes) {
  const auto victim = onDrive("C:\\victim.txt");
  std::ofstream(victim) << "x";
  const Result r = runScript("FILE_DEL,C:\\victim.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(std::filesystem::exists(victim)) << r.output;

  // The first run deleted the file, so it is made again. The same script with the answer \"no\"
  // must leave it in place and still end with status 0.
  std::ofstream(victim) << "x";
  const Result declined = runScript("FILE_DEL,C:\\victim.txt", {"--answers", answers("no\n").string()});
  EXPECT_EQ(declined.status, 0) << declined.output;
  EXPECT_TRUE(std::filesystem::exists(victim)) << declined.output;
}

struct FolderCase {
  // Used as the test's name and in the report's file name, so it may hold only letters, digits and
  // underscores.
  std::string name;
  std::string answer;
  std::string reported;  // the report's line
  std::string outputHas;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's
// bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class AskForDirTest : public ProgramDefaultsTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(AskForDirTest, TakesOnlyAFolderThatExists) {
  std::filesystem::create_directories(onDrive("C:\\Drivers"));
  std::ofstream(onDrive("C:\\victim-file.txt")) << "x";
  const auto report = root_ / ("folder-" + GetParam().name + ".txt");
  // A cancelled question makes ONERROR jump to NONE, so the report says \"none\". Otherwise the
  // chosen folder is reported and GOTO,END skips that line: the answer C:\Drivers gives
  // \"dir=C:\Drivers\".
  const Result r = runScript("OUT_FILE," + report.string() + "\nASK_FOR_DIR,Where?\nONERROR,NONE\nOUT_ADD,dir=#USERDIR\nGOTO,END\n:NONE\nOUT_ADD,none\n:END\n",
                             {"--answers", answers(GetParam().answer + "\n").string()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(report), GetParam().reported + "\r\n") << r.output;
  EXPECT_NE(r.output.find(GetParam().outputHas), std::string::npos) << r.output;
}

// The folder is found whatever the case of the answer, and USERDIR keeps the answer as typed:
// c:\drivers stays in lower case.
INSTANTIATE_TEST_SUITE_P(
    Answers, AskForDirTest,
    ::testing::Values(FolderCase{"Exists", "C:\\Drivers", "dir=C:\\Drivers", "(answered: C:\\Drivers)"},
                      FolderCase{"ExistsInOtherCase", "c:\\drivers", "dir=c:\\drivers", "(answered: c:\\drivers)"},
                      FolderCase{"Missing", "C:\\NoSuchDir", "none",
                                 "\"C:\\NoSuchDir\" is not an existing folder; taken as cancel"},
                      FolderCase{"AFileIsNoFolder", "C:\\victim-file.txt", "none", "is not an existing folder"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProgramDefaultsTest, LogThatCannotBeWrittenIsSaidOnce) {
  // C:\nodir is never created, so both writes fail at EXIT. The script has already done its work,
  // and the status stays 0.
  const Result r = runScript("LOG,C:\\nodir\\x.log\nOUT_FILE,C:\\nodir\\report.txt\nOUT_ADD,line\n#A,1\nEXIT");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output, "tarvex: the log could not be written to 'C:\\nodir\\x.log': "), 1u) << r.output;
  EXPECT_EQ(count(r.output, "tarvex: the report could not be written to 'C:\\nodir\\report.txt': "), 1u) << r.output;
}

TEST_F(ProgramDefaultsTest, UnreadableAnswersFileIsNamedOnce) {
  const std::string missing = (root_ / "no-such-answers.txt").string();
  // Status 2 is the one for a wrong command line, as opposed to 1 for a run that failed. Counting
  // the path catches a message that names the file twice.
  const Result r = runScript("EXIT", {"--answers", missing});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(count(r.output, missing), 1u) << r.output;
  EXPECT_NE(r.output.find("No such file or directory"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tarvex::test
