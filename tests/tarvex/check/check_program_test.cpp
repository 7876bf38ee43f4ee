// tarvex --check as an author runs it: the findings on standard output in
// the compilers' form, and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

const std::string kScripts = std::string(SOURCE_DIR) + "/tests/tarvex/check/scripts/";

struct Result {
  // Is -1 when the pipe cannot be opened or the command does not exit normally, a value no test
  // here expects.
  int status = -1;
  std::string output;
};

Result runTarvex(const std::string& arguments) {
  Result result;
  // Runs from the scripts' folder, so a script can be given by its bare name. Standard error is
  // joined to the output, so a test that expects empty output also rejects messages there.
  const std::string command = "cd '" + kScripts + "' && '" + std::string(TARVEX_PROGRAM) + "' " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // Closed only after reading to the end, so the program can write all its output; pclose gives a
  // wait status, which must be unpacked to get the exit code.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(CheckProgramTest, PointsAtTheThreeMistakesAndFails) {
  const Result result = runTarvex("--check three_mistakes.scr");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            "three_mistakes.scr:5: error: unknown command 'ONERRR'; did you mean 'ONERROR'?\n"
            "    ONERRR,MISSING\n"
            "three_mistakes.scr:6: error: FILE_COPY takes at least 2 parameters, this line has 1 (a run stops with "
            "'Incorrect number of params for FILE_COPY')\n"
            "    FILE_COPY,C:\\HALNET.INI\n"
            "three_mistakes.scr:7: error: GOTO: label 'FINISH' does not exist (a run stops with 'label not found')\n"
            "    GOTO,FINISH\n"
            "three_mistakes.scr: 3 errors, 0 warnings\n");
}

TEST(CheckProgramTest, CleanScriptWithIncludedPartsPrintsNothing) {
  const Result result = runTarvex("--check with_parts.scr");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

TEST(CheckProgramTest, WarningsFailOnlyWhenStrict) {
  const Result lenient = runTarvex("--check unreachable_only.scr");
  EXPECT_EQ(lenient.status, 0);
  EXPECT_NE(lenient.output.find("unreachable_only.scr:5: warning: this line never runs"), std::string::npos)
      << lenient.output;
  // The same warning fails once --strict is given, while a script without findings still passes;
  // the option is accepted on either side of --check.
  EXPECT_EQ(runTarvex("--check unreachable_only.scr --strict").status, 1);
  EXPECT_EQ(runTarvex("--strict --check with_parts.scr").status, 0);
}

TEST(CheckProgramTest, ScriptThatCannotBeReadIsAnError) {
  const Result result = runTarvex("--check no_such_script.scr");
  EXPECT_EQ(result.status, 1);
  // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(result.output.rfind("no_such_script.scr: error: Cannot open file \"no_such_script.scr\".", 0), 0u)
      << result.output;
}

TEST(CheckProgramTest, OptionsWithoutTheirPartsAreUsageErrors) {
  // Status 2 keeps a wrong command line apart from status 1, which reports findings.
  EXPECT_EQ(runTarvex("--check").status, 2);
  EXPECT_EQ(runTarvex("--strict with_parts.scr").status, 2);
}

TEST(CheckProgramTest, ReferencePrintsThePage) {
  const Result result = runTarvex("--reference");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output.rfind("# Tarvex script reference\n", 0), 0u);
  EXPECT_NE(result.output.find("### GOTO"), std::string::npos);
}

}  // namespace
