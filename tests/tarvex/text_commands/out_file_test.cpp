// OUT_FILE, OUT_ADD and OUT_SAVE from scripts on a fresh machine: the report
// file byte for byte, the pending lines, and the report written at the end of
// the run.
#include <gtest/gtest.h>

#include <string>

#include "file_script_case.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

// Drives the report commands through whole scripts and checks both the file and the state left in
// the form. OUT_FILE picks the name and fills or clears the pending lines, OUT_ADD extends them,
// and OUT_SAVE writes all of them over the file without clearing them. The end of a run may write
// them once more, so how a script ends decides what a case proves. Two tables cover normal use and
// failures, and two single tests cover folder identifiers and a large report.
class OutFileTest : public FileScriptTest {};

// Both tables feed this one body, so a new case needs only a row. The fields are positional: name,
// files before, script, status, log, variables, ErrorFlag, CaseIndex, files after, OutLines and
// OutFileName. A std::nullopt stands for a file or variable that must not exist.
TEST_P(OutFileTest, LeavesTheExpectedState) { runCase(GetParam()); }

const std::string kReport = "C:\\Reports\\report.txt";
// Two lines, so that replacing, appending and leaving alone give three different files. After
// APPEND and one added x the file is these bytes plus one line; without APPEND it is x alone.
const std::string kOld = "old 1\r\nold 2\r\n";
// For cases that start without a report. The folder has to be there first, because a save does not
// create it: the same kind of script aimed at C:\NoFolder fails at OUT_SAVE.
const MachineFile kReportsFolder{"C:\\Reports\\"};

// Rows ending in EXIT without LOG test OUT_SAVE alone, since that ending skips the final write;
// rows without EXIT rely on that write. APPEND loads the old lines into the pending list and a
// save rewrites the whole file, so old 1, old 2 and new come back as three CR LF lines, whatever
// line ends the file had. The word counts only as the second of exactly two parameters; a third
// parameter or another word starts an empty report. OUT_ADD substitutes variables but leaves
// idFonts as plain text.
INSTANTIATE_TEST_SUITE_P(
    Report, OutFileTest,
    ::testing::Values(
        FileScriptCase{"SaveReplacesTheFile", {{kReport, kOld}}, "OUT_FILE," + kReport + "\nOUT_ADD,a,b\nOUT_SAVE", 0, {},
                       {}, false, {}, {{kReport, "a\r\nb\r\n"}}, StringList{"a", "b"}, kReport},
        FileScriptCase{"SaveCreatesTheFile", {kReportsFolder}, "OUT_FILE," + kReport + "\nOUT_ADD,only\nOUT_SAVE\nEXIT", 0, {}, {}, {},
                       {}, {{kReport, "only\r\n"}}},
        FileScriptCase{"AppendInLowerCaseKeepsTheLines", {{kReport, kOld}},
                       "OUT_FILE," + kReport + ",append\nOUT_ADD,new\nOUT_SAVE\nEXIT", 0, {}, {}, {}, {},
                       {{kReport, "old 1\r\nold 2\r\nnew\r\n"}}, StringList{"old 1", "old 2", "new"}},
        FileScriptCase{"AppendReadsEveryLineEnd", {{kReport, "cr\rlf\ncrlf\r\nlast"}},
                       "OUT_FILE," + kReport + ",APPEND\nOUT_ADD,new\nOUT_SAVE\nEXIT", 0, {}, {}, {}, {},
                       {{kReport, "cr\r\nlf\r\ncrlf\r\nlast\r\nnew\r\n"}}},
        FileScriptCase{"AppendToAnEmptyFile", {{kReport, ""}}, "OUT_FILE," + kReport + ",Append\nOUT_ADD,x", 0, {}, {},
                       {}, {}, {{kReport, "x\r\n"}}},
        FileScriptCase{"OtherSecondWordClears", {{kReport, kOld}}, "OUT_FILE," + kReport + ",KEEP\nOUT_ADD,x", 0, {},
                       {}, {}, {}, {{kReport, "x\r\n"}}},
        FileScriptCase{"AppendAsThirdOfThreeClears", {{kReport, kOld}}, "OUT_FILE," + kReport + ",APPEND,APPEND\nOUT_ADD,x",
                       0, {}, {}, {}, {}, {{kReport, "x\r\n"}}},
        FileScriptCase{"AppendWithBlanksAroundIt", {{kReport, kOld}}, "OUT_FILE," + kReport + ",  append  \nOUT_ADD,x", 0,
                       {}, {}, {}, {}, {{kReport, kOld + "x\r\n"}}},
        FileScriptCase{"OutFileAloneEmptiesTheFileAtTheEnd", {{kReport, kOld}}, "OUT_FILE," + kReport, 0, {}, {}, {}, {},
                       {{kReport, ""}}, StringList{}},
        // APPEND for a file that is not there starts an empty report: the
        // lines pending for the first file are not carried into the second.
        FileScriptCase{"AppendToMissingFileStartsEmpty", {kReportsFolder},
                       "OUT_FILE,C:\\Reports\\one.txt\nOUT_ADD,for one\nOUT_FILE,C:\\Reports\\two.txt,APPEND\n"
                       "OUT_ADD,for two",
                       0, {}, {}, {}, {},
                       {{"C:\\Reports\\two.txt", "for two\r\n"}, {"C:\\Reports\\one.txt", std::nullopt}},
                       StringList{"for two"}, "C:\\Reports\\two.txt"},
        FileScriptCase{"NextOutFileDropsUnsavedLines", {kReportsFolder},
                       "OUT_FILE,C:\\Reports\\one.txt\nOUT_ADD,a\nOUT_SAVE\nOUT_ADD,unsaved\nOUT_FILE,C:\\Reports\\two.txt\n"
                       "OUT_ADD,b",
                       0, {}, {}, {}, {},
                       {{"C:\\Reports\\one.txt", "a\r\n"}, {"C:\\Reports\\two.txt", "b\r\n"}}},
        FileScriptCase{"SaveKeepsTheLinesForLaterSaves", {kReportsFolder},
                       "OUT_FILE," + kReport + "\nOUT_ADD,a\nOUT_SAVE\nOUT_ADD,b\nOUT_SAVE\nEXIT", 0, {}, {}, {}, {},
                       {{kReport, "a\r\nb\r\n"}}, StringList{"a", "b"}},
        FileScriptCase{"EndOfScriptWritesPendingLines", {{kReport, kOld}},
                       "OUT_FILE," + kReport + "\nOUT_ADD,a\nOUT_SAVE\nOUT_ADD,b", 0, {}, {}, {}, {},
                       {{kReport, "a\r\nb\r\n"}}},
        FileScriptCase{"ExitWithoutLogDoesNotWritePendingLines", {{kReport, kOld}},
                       "OUT_FILE," + kReport + "\nOUT_ADD,a\nEXIT", 0, {}, {}, {}, {}, {{kReport, kOld}}},
        FileScriptCase{"ExitWithLogWritesPendingLines", {{kReport, kOld}},
                       "LOG,C:\\Reports\\run.log\nOUT_FILE," + kReport + "\nOUT_ADD,a\nEXIT", 0,
                       {"OUT_FILE," + kReport, "OUT_ADD,a", "EXIT"}, {}, {}, {}, {{kReport, "a\r\n"}}},
        FileScriptCase{"FatalStopWritesPendingLines", {kReportsFolder}, "OUT_FILE," + kReport + "\nOUT_ADD,a\nGOTO,NOWHERE", 1,
                       {"FATAL ERROR label not found"}, {}, {}, {}, {{kReport, "a\r\n"}}},
        FileScriptCase{"AddTakesEveryParameterTrimmedAndSubstituted", {kReportsFolder},
                       "#V,val\nOUT_FILE," + kReport + "\nOUT_ADD,  x #V  ,,y\\,z\nOUT_ADD,idFonts", 0, {}, {}, {}, {},
                       {{kReport, "x val\r\n\r\ny,z\r\nidFonts\r\n"}}, StringList{"x val", "", "y,z", "idFonts"}},
        FileScriptCase{"AppendToMissingFileDropsEarlierLines", {kReportsFolder},
                       "OUT_ADD,early\nOUT_FILE," + kReport + ",APPEND\nOUT_ADD,late", 0, {}, {}, {}, {},
                       {{kReport, "late\r\n"}}},
        FileScriptCase{"NameFromAVariable", {kReportsFolder}, "#R," + kReport + "\nOUT_FILE,#R\nOUT_ADD,v", 0, {}, {}, {}, {},
                       {{kReport, "v\r\n"}}, {}, kReport},
        FileScriptCase{"FileNameInAnyCase", {{kReport, kOld}}, "OUT_FILE,C:\\REPORTS\\REPORT.TXT,APPEND\nOUT_ADD,x", 0,
                       {}, {}, {}, {}, {{kReport, kOld + "x\r\n"}}}),
    fileCaseName);

// A failed OUT_SAVE leaves both sides whole: the read-only file keeps its bytes and the pending
// lines stay, so old 1, old 2 and a are still there when b is added. An empty name is accepted by
// OUT_FILE and fails only at the save. Without INTERNAL_TESTS a failure ends the run with status
// 1, unless the script has an ON_FATAL_ERROR label: then the lines between are skipped, the
// handler runs and the status is 0.
INSTANTIATE_TEST_SUITE_P(
    Failures, OutFileTest,
    ::testing::Values(
        FileScriptCase{"SaveWithoutOutFileStops", {}, "OUT_ADD,a\nOUT_SAVE\n#AFTER,1", 1, {"FATAL ERROR OUT_SAVE"},
                       {{"AFTER", std::nullopt}}, {}, {}, {}, StringList{"a"}, ""},
        FileScriptCase{"SaveWithEmptyNameStops", {}, "INTERNAL_TESTS\nOUT_FILE,,APPEND\nOUT_ADD,a\nOUT_SAVE\n#AFTER,1", 0,
                       {"FATAL ERROR OUT_SAVE"}, {{"AFTER", "1"}}, true, {}, {}, StringList{"a"}, ""},
        FileScriptCase{"SaveToReadOnlyFileStopsFileWhole", {{kReport, kOld, true}},
                       "OUT_FILE," + kReport + "\nOUT_ADD,a\nOUT_SAVE", 1, {"FATAL ERROR OUT_SAVE"}, {}, {}, {},
                       {{kReport, kOld}}, StringList{"a"}},
        FileScriptCase{"SaveFailureKeepsTheLines", {{kReport, kOld, true}},
                       "INTERNAL_TESTS\nOUT_FILE," + kReport + ",APPEND\nOUT_ADD,a\nOUT_SAVE\nOUT_ADD,b", 0,
                       {"FATAL ERROR OUT_SAVE"}, {}, true, {}, {{kReport, kOld}},
                       StringList{"old 1", "old 2", "a", "b"}},
        FileScriptCase{"SaveToMissingFolderStops", {}, "OUT_FILE,C:\\NoFolder\\r.txt\nOUT_ADD,a\nOUT_SAVE", 1,
                       {"FATAL ERROR OUT_SAVE"}, {}, {}, {}, {{"C:\\NoFolder\\r.txt", std::nullopt}}},
        FileScriptCase{"SaveFailureGoesToTheHandler", {},
                       "OUT_FILE,C:\\NoFolder\\r.txt\nOUT_ADD,a\nOUT_SAVE\n#SKIPPED,1\n:ON_FATAL_ERROR\n#HANDLED,1", 0,
                       {"FATAL ERROR OUT_SAVE"}, {{"SKIPPED", std::nullopt}, {"HANDLED", "1"}}},
        // A name that the file search finds (a wildcard) but that cannot be
        // opened as a file: the command fails and the report chosen before
        // stays, with its lines, and is written at the end.
        FileScriptCase{"UnreadableExistingFileStopsAndKeepsTheReport",
                       {{"C:\\Reports\\a.txt", "a\r\n"}},
                       "INTERNAL_TESTS\nOUT_FILE," + kReport + "\nOUT_ADD,kept\nOUT_FILE,C:\\Reports\\*.txt,APPEND\n"
                       "OUT_FILE,C:\\Reports\\?.txt",
                       0, {"FATAL ERROR OUT_FILE", "FATAL ERROR OUT_FILE"}, {}, true, {},
                       {{kReport, "kept\r\n"}, {"C:\\Reports\\a.txt", "a\r\n"}}, StringList{"kept"}, kReport},
        FileScriptCase{"AddWithoutParameters", {kReportsFolder}, "INTERNAL_TESTS\nOUT_FILE," + kReport + "\nOUT_ADD\nOUT_ADD,x", 0,
                       {"FATAL ERROR Incorrect number of params for OUT_ADD"}, {}, true, {}, {{kReport, "x\r\n"}}},
        FileScriptCase{"OutFileWithoutParameters", {}, "INTERNAL_TESTS\nOUT_FILE", 0,
                       {"FATAL ERROR Incorrect number of params for OUT_FILE"}, {}, true, {}, {}, StringList{}, ""},
        FileScriptCase{"SaveWithAParameter", {}, "INTERNAL_TESTS\nOUT_FILE," + kReport + "\nOUT_ADD,a\nOUT_SAVE,now\nEXIT",
                       0, {"FATAL ERROR Incorrect number of params for OUT_SAVE"}, {}, true, {},
                       {{kReport, std::nullopt}}}),
    fileCaseName);

// The file parameter expands special-folder identifiers.
TEST_F(OutFileTest, FileNameExpandsFolderIdentifiers) {
  // There is no OUT_SAVE here, so the file checked below comes from the write at the end of the
  // script.
  ScriptRun r = run("OUT_FILE,idFonts\\report.txt\nOUT_ADD,x");
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.log());
  // The expected path comes from the form's own expansion, so the test does not depend on where
  // the fonts folder lies.
  const std::string expanded = r.form->ExpandFolderIds("idFonts\\report.txt");
  // Guards the checks that follow: if the expansion returned its input unchanged, comparing the
  // two names would prove nothing about folder identifiers.
  ASSERT_EQ(expanded.find("idFonts"), std::string::npos) << expanded;
  // The form keeps the expanded name, not the parameter as the script wrote it.
  EXPECT_EQ(r.form->OutFileName, expanded);
  EXPECT_EQ(readFile(host(expanded)), "x\r\n");
}

// A report of many lines, appended to and saved, comes back whole.
TEST_F(OutFileTest, LargeReportAppendedWhole) {
  // Kept as the exact file content, so that the expected result is this string plus one line.
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  give({kReport, bytes});
  // EXIT without LOG skips the final write, so only OUT_SAVE can have put the new line into the
  // file.
  ScriptRun r = run("OUT_FILE," + kReport + ",APPEND\nOUT_ADD,last\nOUT_SAVE\nEXIT");
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.log());
  // The 100,000 lines read plus the one added. The CR LF that ends the last old line must not
  // count as the start of another, empty line, or this would be 100,002.
  EXPECT_EQ(r.form->OutLines.size(), 100001u);
  EXPECT_EQ(readFile(host(kReport)), bytes + "last\r\n");
}

}  // namespace
}  // namespace tarvex::test
