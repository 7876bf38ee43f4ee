// The checker on small scripts: each case is a script (and the files it
// includes) and every finding it must give, in order, as the first line of
// its printed form; a clean script must give none.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "check/finding.h"
#include "check/script_checker.h"
#include "scoped_cwd.h"

namespace tarvex::check {
namespace {

// One script with its files and its findings; an empty findings list requires the checker to stay
// silent.
struct CheckCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // The script (main.scr) first, then the files beside it, by relative name.
  std::vector<std::pair<std::string, std::string>> files;
  // The first line of each finding; "{dir}" stands for the case's folder.
  std::vector<std::string> findings;
};

const std::vector<CheckCase> kCases = {
    {"Clean",
     {{"main.scr",
       "; a clean script\nLOG,C:\\setup.log\n#TARGET,C:\\Halvane\nFILE_EXISTS,#TARGET\\HALNET.INI\nONERROR,NEW\n"
       "MSGBOX,Installed before\nGOTO,END\n:NEW\nFILE_MKDIR,#TARGET\ngoto,end\n:END\nEXIT\n:ON_FATAL_ERROR\n"
       "MSGBOX,Failed\n"}},
     {}},
    {"TheThreeMistakesOfAnAuthor",
     {{"main.scr", "FILE_EXISTS,C:\\A.TXT\nONERRR,MISSING\nFILE_COPY,C:\\A.TXT\nGOTO,FINISH\n:MISSING\n"}},
     {"main.scr:2: error: unknown command 'ONERRR'; did you mean 'ONERROR'?",
      "main.scr:3: error: FILE_COPY takes at least 2 parameters, this line has 1 (a run stops with 'Incorrect number "
      "of params for FILE_COPY')",
      "main.scr:4: error: GOTO: label 'FINISH' does not exist (a run stops with 'label not found')"}},
    {"BlankBeforeTheComma",
     {{"main.scr", "GOTO ,END\n:END\n"}},
     {"main.scr:1: error: unknown command 'GOTO ' (blanks before the comma are part of the keyword)"}},
    {"UnknownWordFarFromEveryKeyword", {{"main.scr", "INSTALL_EVERYTHING\n"}},
     {"main.scr:1: error: unknown command 'INSTALL_EVERYTHING'"}},
    {"CountRules",
     {{"main.scr", "DELAY\nBOARD_EXISTS,VEN_1234,DEV_0001,X\n#\nREMOVEPCIBOARD,A,B,C,D\nNODEBUG,x,y\nTIME,a,b\n"
                   "EXIT,now\n"}},
     {"main.scr:1: error: DELAY takes exactly 1 parameter, this line has 0 (a run stops with 'Incorrect number of "
      "params for DELAY')",
      "main.scr:2: error: BOARD_EXISTS takes 1 to 2 parameters, this line has 3 (a run stops with 'Invalid PCI Board "
      "values')",
      "main.scr:3: error: # takes at least 1 parameter, this line has 0 (a run stops with 'Incorrect number of "
      "params for VAR')",
      "main.scr:7: error: EXIT takes exactly 0 parameters, this line has 1 (a run stops with 'Incorrect number of "
      "params for EXIT')"}},
    {"EscapedCommaIsNoSecondParameter", {{"main.scr", "DELAY,1\\,5\nFILE_DEL,a\\,b\nGOTO,END,\n:END\n"}}, {}},
    {"MissingLabelsOfEveryJump",
     {{"main.scr", "EQUAL,a,b,c\nCASE_GOTO,one,TWO\nON_EQUAL,three\nON_NOT_EQUAL,one\n:ONE\n"}},
     {"main.scr:2: error: CASE_GOTO: label 'TWO' does not exist (a run stops with 'label not found')",
      "main.scr:3: error: ON_EQUAL: label 'three' does not exist (a run stops with 'label not found')",
      "main.scr:4: warning: ON_NOT_EQUAL tests ErrorFlag, but no command before it can set it, so it never jumps"}},
    {"LabelBuiltFromAVariableIsNotGuessed", {{"main.scr", "#T,END\nGOTO,#T\n"}}, {}},
    {"LabelLineIsTheWholeLine", {{"main.scr", "GOTO,A\n:A,B\n"}},
     {"main.scr:1: error: GOTO: label 'A' does not exist (a run stops with 'label not found')"}},
    {"LabelDefinedTwice", {{"main.scr", ":RETRY\nMSGBOX,x\n:retry\nGOTO,RETRY\n"}},
     {"main.scr:3: warning: label ':retry' is defined twice; jumps go to the first one, at main.scr:1"}},
    {"ConditionalJumpsWithNothingThatSetsErrorFlag",
     {{"main.scr", "ONGOOD,A\nMSGBOX,x\nONERROR,A\nEQUAL,a,b\nON_NOT_EQUAL,A\nON_NOT_EQUAL,A\n"
                   "MSG_WAIT,clRed,TXT,hi,1,CENTER\nON_TIMEOUT,A\nREG_KEY_EXIST,Software\nON_EXISTS,A\n:A\nONERROR,A\n"}},
     {"main.scr:1: warning: ONGOOD tests ErrorFlag, but no command before it can set it, so it always jumps",
      "main.scr:3: warning: ONERROR tests ErrorFlag, but no command before it can set it, so it never jumps",
      "main.scr:6: warning: ON_NOT_EQUAL tests ErrorFlag, but no command before it can set it, so it never jumps",
      "main.scr:8: warning: ON_TIMEOUT tests ErrorFlag, but no command before it can set it, so it never jumps"}},
    {"TestModeLetsEveryFailureSetErrorFlag", {{"main.scr", "INTERNAL_TESTS\nDELAY,soon\nONERROR,A\n:A\n"}}, {}},
    {"LinesNoLabelReaches",
     {{"main.scr", "MSGBOX,a\nEXIT\nMSGBOX,b\nMSGBOX,c\n:LOOP\nMSGBOX,d\nGOTO,LOOP\n\n; why\nMSGBOX,e\n"}},
     {"main.scr:3: warning: this line never runs: it follows EXIT and no label comes between them",
      "main.scr:10: warning: this line never runs: it follows GOTO and no label comes between them"}},
    {"PhysicalLinesCountBlankCommentAndEveryLineEnd",
     {{"main.scr", "; comment\r\n\r\n   \r\n\tMSGBOX,a\rMSGBOX,b\nGOTP,X\r\n:X"}},
     {"main.scr:6: error: unknown command 'GOTP'; did you mean 'GOTO'?"}},
    {"Utf8ScriptWithByteOrderMark", {{"main.scr", "\xEF\xBB\xBFMSGBOX,Gr\xC3\xBC\xC3\x9F" "e\nDELAY\n"}},
     {"main.scr:2: error: DELAY takes exactly 1 parameter, this line has 0 (a run stops with 'Incorrect number of "
      "params for DELAY')"}},
    {"IncludedFileIsCheckedWhereItStands",
     {{"main.scr", "INCLUDE,Parts\\Shared.SCR\nGOTO,SHARED_END\n"},
      {"parts/shared.scr", "; shared lines\n\nDELAYY,1\n:SHARED_END\n"}},
     {"{dir}/parts/shared.scr:3: error: unknown command 'DELAYY'; did you mean 'DELAY'?"}},
    {"IncludeNotFoundHidesMissingLabels", {{"main.scr", "INCLUDE,missing.scr\nGOTO,SOMEWHERE\n"}},
     {"main.scr:1: error: INCLUDE: 'missing.scr' is neither beside the program nor beside the script"}},
    {"IncludeWithAnAbsoluteName", {{"main.scr", "INCLUDE,C:\\setup\\part.scr\n"}},
     {"main.scr:1: error: INCLUDE: 'C:\\setup\\part.scr' is not a relative name"}},
    {"IncludeOfItself",
     {{"main.scr", "INCLUDE,again.scr\n"}, {"again.scr", "MSGBOX,again\nINCLUDE,MAIN.SCR\n"}},
     {"{dir}/again.scr:2: error: INCLUDE: 'MAIN.SCR' includes itself again, so a run that reaches this line never "
      "ends"}},
    {"IncludeNamedByAVariableIsNotGuessed",
     {{"main.scr", "#PART,x.scr\nINCLUDE,#PART\nONERROR,IN_PART\nGOTO,IN_PART\n"}}, {}},
};

class CheckerCasesTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern is a writable string and
    // holds the real folder name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-check-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // No case in the table puts a file here, so their includes can be found only beside the
    // script.
    std::filesystem::create_directories(dir_ / "program");
  }
  void TearDown() override {
    // The error_code overload reports a failure here instead of throwing, so a folder that cannot
    // be removed does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

// Writes the case's files, checks main.scr and compares whole lists of first lines, so a missing,
// extra, repeated or reordered finding fails.
TEST_P(CheckerCasesTest, GivesExactlyItsFindings) {
  const CheckCase& checkCase = GetParam();
  for (const auto& [name, text] : checkCase.files) {
    // For parts/shared.scr this makes the parts folder; for main.scr the parent is dir_ itself,
    // which exists, and nothing happens.
    std::filesystem::create_directories((dir_ / name).parent_path());
    // Binary mode keeps the table's line ends as they are. The temporary stream closes at the end
    // of the statement, so the file is complete before the check.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Must be in place before checkScript, because the script is given by the relative name
  // main.scr. Findings in it begin with that bare name, while those in an included file carry the
  // folder.
  halvane::test::ScopedCwd cwd(dir_);
  ScriptLocation location;
  location.programDirectory = dir_ / "program";
  std::vector<std::string> firstLines;
  for (const Finding& finding : checkScript("main.scr", location)) {
    const std::string printed = formatFinding(finding);
    // Cuts at the first line feed and so drops the quoted source line, which CheckerFindingTest
    // covers.
    firstLines.push_back(printed.substr(0, printed.find('\n')));
  }
  std::vector<std::string> expected;
  for (std::string line : checkCase.findings) {
    // Five is the length of {dir}: with the folder /tmp/tarvex-check-abc123, {dir}/again.scr:2
    // becomes /tmp/tarvex-check-abc123/again.scr:2. One replacement is enough, as no expected line
    // holds the placeholder twice.
    if (const std::size_t at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir_.string());
    expected.push_back(std::move(line));
  }
  EXPECT_EQ(firstLines, expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, CheckerCasesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The second line of a finding is the line as the file has it.
TEST(CheckerFindingTest, ShowsTheLineBelowTheFinding) {
  // The text's own two blanks follow the four that formatFinding adds, so the expected second line
  // starts with six.
  Finding finding{"setup.scr", 12, Severity::Warning, "something", "  GOTO,END"};
  EXPECT_EQ(formatFinding(finding), "setup.scr:12: warning: something\n      GOTO,END\n");
  EXPECT_EQ(formatFinding({"gone.scr", 0, Severity::Error, "Cannot open file", ""}), "gone.scr: error: Cannot open file\n");
}

TEST(CheckerFindingTest, ExitStatusFailsOnErrorsAndOnWarningsOnlyWhenStrict) {
  const std::vector<Finding> none;
  const std::vector<Finding> warning{{"a", 1, Severity::Warning, "w", ""}};
  const std::vector<Finding> error{{"a", 1, Severity::Error, "e", ""}};
  EXPECT_EQ(checkExitStatus(none, false), 0);
  EXPECT_EQ(checkExitStatus(none, true), 0);
  EXPECT_EQ(checkExitStatus(warning, false), 0);
  // Only strict differs from the call above: the same warning gives 0 without it and 1 with it.
  EXPECT_EQ(checkExitStatus(warning, true), 1);
  EXPECT_EQ(checkExitStatus(error, false), 1);
}

// Puts a part.scr in both folders and tells by the findings which was read: the program's copy
// holds an unknown command, the script's copy a valid line.
TEST(CheckerFindingTest, IncludeIsFoundBesideTheProgramBeforeBesideTheScript) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-check-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  std::filesystem::create_directories(dir / "program");
  std::filesystem::create_directories(dir / "script");
  std::ofstream(dir / "script" / "main.scr") << "INCLUDE,part.scr\n";
  std::ofstream(dir / "program" / "part.scr") << "BAD_FROM_PROGRAM\n";
  std::ofstream(dir / "script" / "part.scr") << "MSGBOX,from the script's folder\n";
  ScriptLocation location;
  location.programDirectory = dir / "program";
  // The script is given by its full path and the current directory is left alone, so the script's
  // folder can only come from that path.
  const std::vector<Finding> findings = checkScript(dir / "script" / "main.scr", location);
  // Fatal on a mismatch, since findings[0] is read next.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].file, (dir / "program" / "part.scr").string());
  EXPECT_EQ(findings[0].line, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvex::check
