// REPLACELINE from scripts on a fresh machine: the file byte for byte (it is
// written back only when a line changed), ErrorFlag, and the failures that
// leave the old file whole.
#include <gtest/gtest.h>

#include <string>

#include "file_script_case.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

using namespace std::string_literals;

// Edits files through REPLACELINE and compares every byte afterwards, together with ErrorFlag. The
// number of parameters picks the form: exactly four make the fourth word decide, while three or
// five give the single form. The single form changes the first line equal to the old one in any
// case and sets ErrorFlag when there is none; the ALL form changes every line equal in the same
// case and leaves ErrorFlag alone. Since a file is written only after a change, a read-only file
// fails only when a line matches.
class ReplaceLineTest : public FileScriptTest {};

// The three tables share this body. Their case names may repeat between tables, because googletest
// puts the instantiation name (Single, All, Failures) in front, but within one table they must be
// unique.
TEST_P(ReplaceLineTest, LeavesTheExpectedState) { runCase(GetParam()); }

const std::string kInf = "C:\\Drv\\net.inf";
// Given to the cases with a true third field, which makes the file read-only: reading works and
// writing fails.
const std::string kReadOnlyInf = "C:\\Drv\\ro.inf";
// Mixed line ends and no final line end: any rewrite shows as CR LF lines.
const std::string kSpeeds = "[Params]\rSpeed=10\nspeed=10\r\nSPEED=10\r\nSpeed=10";
// The text a does not contain b, so this line leaves ErrorFlag true. A case that starts with it
// can tell a command that leaves the flag alone from one that clears it.
const std::string kSetErrorFlag = "FINDSTRING,a,b\n";

// Of the five lines in kSpeeds, speed=10 changes only the second, and the rewrite turns every line
// end into CR LF. The whole line must be equal, so Speed=1 misses Speed=10. Parameters are trimmed
// but file lines are not, which is why a line with outer blanks cannot match. An empty old line
// matches an empty line, yet a file of no bytes has no lines and counts as a miss. The s suffix on
// the zero-byte literals is needed, as a plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Single, ReplaceLineTest,
    ::testing::Values(
        FileScriptCase{"FirstLineInAnyCase", {{kInf, kSpeeds}}, "REPLACELINE," + kInf + ",speed=10,Speed=100", 0, {}, {},
                       false, {}, {{kInf, "[Params]\r\nSpeed=100\r\nspeed=10\r\nSPEED=10\r\nSpeed=10\r\n"}}},
        FileScriptCase{"MatchLeavesErrorFlagAsItWas", {{kInf, kSpeeds}},
                       kSetErrorFlag + "REPLACELINE," + kInf + ",SPEED=10,x", 0, {}, {}, true, {},
                       {{kInf, "[Params]\r\nx\r\nspeed=10\r\nSPEED=10\r\nSpeed=10\r\n"}}},
        FileScriptCase{"NoMatchSetsErrorFlagFileUntouched", {{kInf, kSpeeds}},
                       "REPLACELINE," + kInf + ",Speed=1,Speed=100\n#AFTER,1", 0, {}, {{"AFTER", "1"}}, true, {},
                       {{kInf, kSpeeds}}},
        FileScriptCase{"NoMatchThenOnErrorJumps", {{kInf, kSpeeds}},
                       "REPLACELINE," + kInf + ",Mtu=1,Mtu=2\nONERROR,MISS\n#R,hit\nEXIT\n:MISS\n#R,miss", 0, {},
                       {{"R", "miss"}}, false},
        FileScriptCase{"LineMatchesOnlyAsAWhole", {{kInf, "Speed=100\r\nMySpeed=10\r\n"}},
                       "REPLACELINE," + kInf + ",Speed=10,x", 0, {}, {}, true, {},
                       {{kInf, "Speed=100\r\nMySpeed=10\r\n"}}},
        FileScriptCase{"LineWithBlanksCannotMatch", {{kInf, "  Speed=10\r\nSpeed=10 \r\n"}},
                       "REPLACELINE," + kInf + ",  Speed=10  ,x", 0, {}, {}, true, {},
                       {{kInf, "  Speed=10\r\nSpeed=10 \r\n"}}},
        FileScriptCase{"EmptyLinesAndZeroBytesKept", {{kInf, "a\r\n\r\nb\0c\r\nold\r\n\r\n"s}},
                       "REPLACELINE," + kInf + ",OLD,new", 0, {}, {}, false, {},
                       {{kInf, "a\r\n\r\nb\0c\r\nnew\r\n\r\n"s}}},
        FileScriptCase{"EmptyOldLineMatchesAnEmptyLine", {{kInf, "a\r\n\r\nb\r\n"}},
                       "REPLACELINE," + kInf + ",,filled", 0, {}, {}, false, {}, {{kInf, "a\r\nfilled\r\nb\r\n"}}},
        // A line ending in a comma has no empty last parameter: the empty new
        // line comes from a variable.
        FileScriptCase{"NewLineEmpty", {{kInf, "a\r\nb\r\n"}}, "#E,\nREPLACELINE," + kInf + ",a,#E", 0, {}, {}, false, {},
                       {{kInf, "\r\nb\r\n"}}},
        FileScriptCase{"EmptyFileHasNoLine", {{kInf, ""}}, "REPLACELINE," + kInf + ",,x", 0, {}, {}, true, {},
                       {{kInf, ""}}},
        FileScriptCase{"FiveParametersIsTheSingleForm", {{kInf, kSpeeds}},
                       "REPLACELINE," + kInf + ",speed=10,S,ALL,more", 0, {}, {}, false, {},
                       {{kInf, "[Params]\r\nS\r\nspeed=10\r\nSPEED=10\r\nSpeed=10\r\n"}}},
        FileScriptCase{"ValuesFromVariables", {{kInf, "Speed=10\r\n"}},
                       "#F," + kInf + "\n#OLD,Speed=10\n#NEW,Speed=100\nREPLACELINE,#F,#OLD,#NEW", 0, {}, {}, false,
                       {}, {{kInf, "Speed=100\r\n"}}},
        FileScriptCase{"EscapedCommasInLines", {{kInf, "a,b\r\n"}}, "REPLACELINE," + kInf + ",a\\,b,c\\,d", 0, {}, {},
                       false, {}, {{kInf, "c,d\r\n"}}},
        FileScriptCase{"FileNameInAnyCase", {{kInf, "a\r\n"}}, "REPLACELINE,C:\\DRV\\NET.INF,a,b", 0, {}, {}, false, {},
                       {{kInf, "b\r\n"}}},
        FileScriptCase{"ReadOnlyFileWithoutMatchIsNoFailure", {{kReadOnlyInf, kSpeeds, true}},
                       "REPLACELINE," + kReadOnlyInf + ",Mtu=1,x", 0, {}, {}, true, {}, {{kReadOnlyInf, kSpeeds}}}),
    fileCaseName);

// Speed=10 changes the second and fifth lines of kSpeeds and passes over speed=10 and SPEED=10,
// while the word ALL itself may be in any case. Any other fourth word does nothing and reports
// nothing. The empty one needs two commas after x: a trailing comma adds no parameter, so with a
// single comma the command would have three and run as the single form.
INSTANTIATE_TEST_SUITE_P(
    All, ReplaceLineTest,
    ::testing::Values(
        FileScriptCase{"EveryLineOfTheSameCase", {{kInf, kSpeeds}}, "REPLACELINE," + kInf + ",Speed=10,Speed=100,ALL", 0,
                       {}, {}, false, {}, {{kInf, "[Params]\r\nSpeed=100\r\nspeed=10\r\nSPEED=10\r\nSpeed=100\r\n"}}},
        FileScriptCase{"WordInAnyCase", {{kInf, kSpeeds}}, "REPLACELINE," + kInf + ",SPEED=10,x,all", 0, {}, {}, false,
                       {}, {{kInf, "[Params]\r\nSpeed=10\r\nspeed=10\r\nx\r\nSpeed=10\r\n"}}},
        FileScriptCase{"NoMatchFileUntouchedErrorFlagClear", {{kInf, kSpeeds}},
                       "REPLACELINE," + kInf + ",sPeed=10,x,ALL", 0, {}, {}, false, {}, {{kInf, kSpeeds}}},
        FileScriptCase{"NoMatchErrorFlagStaysSet", {{kInf, kSpeeds}},
                       kSetErrorFlag + "REPLACELINE," + kInf + ",sPeed=10,x,ALL", 0, {}, {}, true, {}, {{kInf, kSpeeds}}},
        FileScriptCase{"MatchErrorFlagStaysSet", {{kInf, "a\r\n"}}, kSetErrorFlag + "REPLACELINE," + kInf + ",a,b,ALL",
                       0, {}, {}, true, {}, {{kInf, "b\r\n"}}},
        FileScriptCase{"ReadOnlyFileWithoutMatchIsNoFailure", {{kReadOnlyInf, kSpeeds, true}},
                       "REPLACELINE," + kReadOnlyInf + ",Mtu=1,x,ALL", 0, {}, {}, false, {}, {{kReadOnlyInf, kSpeeds}}},
        FileScriptCase{"OtherFourthWordChangesNothing", {{kInf, kSpeeds}},
                       "REPLACELINE," + kInf + ",Speed=10,x,ONCE", 0, {}, {}, false, {}, {{kInf, kSpeeds}}},
        FileScriptCase{"OtherFourthWordLeavesErrorFlagSet", {{kInf, kSpeeds}},
                       kSetErrorFlag + "REPLACELINE," + kInf + ",Speed=10,x,ALLES", 0, {}, {}, true, {},
                       {{kInf, kSpeeds}}},
        FileScriptCase{"EmptyFourthWordChangesNothing", {{kInf, kSpeeds}}, "REPLACELINE," + kInf + ",Speed=10,x,,", 0,
                       {}, {}, false, {}, {{kInf, kSpeeds}}},
        FileScriptCase{"CommaAsFourthWordChangesNothing", {{kInf, kSpeeds}},
                       "REPLACELINE," + kInf + ",Speed=10,x,\\,", 0, {}, {}, false, {}, {{kInf, kSpeeds}}}),
    fileCaseName);

// The file is opened whatever the fourth word is, so a missing file fails even with X, which would
// change nothing, and it is not created. A run that stops at the failure leaves ErrorFlag false;
// one that goes on under INTERNAL_TESTS leaves it true. The read-only rows use an old line that
// matches, since only then is a write tried, and the old bytes must survive it.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReplaceLineTest,
    ::testing::Values(
        FileScriptCase{"MissingFileStops", {}, "REPLACELINE,C:\\Drv\\none.inf,a,b\n#AFTER,1", 1,
                       {"FATAL ERROR REPLACELINE"}, {{"AFTER", std::nullopt}}, false, {},
                       {{"C:\\Drv\\none.inf", std::nullopt}}},
        FileScriptCase{"MissingFileStopsInEveryForm", {},
                       "INTERNAL_TESTS\nREPLACELINE,C:\\Drv\\none.inf,a,b,ALL\nREPLACELINE,C:\\Drv\\none.inf,a,b,X", 0,
                       {"FATAL ERROR REPLACELINE", "FATAL ERROR REPLACELINE"}, {}, true, {},
                       {{"C:\\Drv\\none.inf", std::nullopt}}},
        FileScriptCase{"FolderIsNoFile", {{"C:\\Drv\\sub\\x.txt", "x"}}, "REPLACELINE,C:\\Drv\\sub,a,b", 1,
                       {"FATAL ERROR REPLACELINE"}},
        FileScriptCase{"ReadOnlyFileWithMatchStopsFileWhole", {{kReadOnlyInf, kSpeeds, true}},
                       "REPLACELINE," + kReadOnlyInf + ",speed=10,x", 1, {"FATAL ERROR REPLACELINE"}, {}, false, {},
                       {{kReadOnlyInf, kSpeeds}}},
        FileScriptCase{"ReadOnlyFileAllFormStopsFileWhole", {{kReadOnlyInf, kSpeeds, true}},
                       "INTERNAL_TESTS\nREPLACELINE," + kReadOnlyInf + ",Speed=10,x,ALL\n#AFTER,1", 0,
                       {"FATAL ERROR REPLACELINE"}, {{"AFTER", "1"}}, true, {}, {{kReadOnlyInf, kSpeeds}}},
        FileScriptCase{"FailureGoesToTheHandler", {},
                       "REPLACELINE,C:\\Drv\\none.inf,a,b\n#SKIPPED,1\n:ON_FATAL_ERROR\n#HANDLED,1", 0,
                       {"FATAL ERROR REPLACELINE"}, {{"SKIPPED", std::nullopt}, {"HANDLED", "1"}}},
        FileScriptCase{"TwoParameters", {{kInf, "a\r\n"}}, "INTERNAL_TESTS\nREPLACELINE," + kInf + ",a", 0,
                       {"FATAL ERROR Incorrect number of params for REPLACELINE"}, {}, true, {}, {{kInf, "a\r\n"}}},
        FileScriptCase{"NoParameters", {}, "REPLACELINE", 1, {"FATAL ERROR Incorrect number of params for REPLACELINE"}}),
    fileCaseName);

// The file parameter expands special-folder identifiers.
TEST_F(ReplaceLineTest, FileNameExpandsFolderIdentifiers) {
  // Creates the file to edit through the report commands, which expand the same identifier and
  // write at the end of the script.
  ScriptRun first = run("OUT_FILE,idFonts\\fonts.txt\nOUT_ADD,Size=8");
  ASSERT_EQ(first.status, 0) << ::testing::PrintToString(first.log());
  const std::string expanded = first.form->ExpandFolderIds("idFonts\\fonts.txt");
  // Without a real expansion, the read at the end could not show that both commands reached the
  // expanded folder.
  ASSERT_EQ(expanded.find("idFonts"), std::string::npos) << expanded;
  // A second run on the same machine, so it finds the file left by the first. The old line differs
  // from Size=8 in case, which the single form accepts.
  ScriptRun second = run("REPLACELINE,idFonts\\fonts.txt,size=8,Size=10");
  ASSERT_EQ(second.status, 0) << ::testing::PrintToString(second.log());
  // The single form sets this flag on a miss, so false means that the line was found.
  EXPECT_FALSE(second.form->ErrorFlag);
  EXPECT_EQ(readFile(host(expanded)), "Size=10\r\n");
}

// A large file is edited in one pass, the last line as well as the first,
// with every other line kept.
TEST_F(ReplaceLineTest, LargeFileEditedWhole) {
  // Holds the numbered lines without Target, so that the expected file can be built from it at the
  // end.
  std::string bytes;
  const int count = 200000;
  for (int i = 0; i < count; ++i) bytes += "Line" + std::to_string(i) + "\r\n";
  give({kInf, bytes + "Target\r\n"});
  // The single form has to pass 200,000 lines to reach Target, which it matches in another case.
  // The ALL form then changes Line0 alone, because a line must be equal as a whole.
  ScriptRun r = run("REPLACELINE," + kInf + ",target,Done\nREPLACELINE," + kInf + ",Line0,First,ALL");
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.log());
  // This speaks only for the first command. The ALL form does not set the flag on a miss, so its
  // effect shows only in the file content below.
  EXPECT_FALSE(r.form->ErrorFlag);
  // The first five characters of bytes are Line0, which First replaces; its CR LF and all later
  // lines must be unchanged.
  EXPECT_EQ(readFile(host(kInf)), "First" + bytes.substr(5) + "Done\r\n");
}

}  // namespace
}  // namespace tarvex::test
