// Whole scripts through the engine: the log lines, variables, ErrorFlag,
// CaseIndex, message boxes and exit status each leaves.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine_fixture.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

using Vars = std::map<std::string, std::optional<std::string>>;  // nothing: must not exist

// One script and the state it must leave. The cases are aggregates filled by position, so a case
// that expects a message box but has no interest in the flag or the index writes {} for those two
// to reach the last field. A new field belongs at the end, or the existing rows shift. The log and
// the boxes are compared even when a row leaves them out: their default is an empty list, which
// demands that nothing was logged or shown.
struct ScriptCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its table.
  std::string name;
  // Lines are joined with "\n" unless the line end itself is under test. A script holding a NUL
  // needs an explicit length: 17 covers "#A,1\r\n" (6), "#B,2" (4), the NUL (1), "\r\n" (2) and
  // "#C,3" (4), so the test can show that C is never set. Parameters are trimmed and an assignment
  // joins its values, so "#X,  a  ,  b  " stores "ab", while the escaped comma in "#X,a\\,b" stays
  // as text.
  std::string script;
  // 1 when a fatal error stopped the run, otherwise 0. A fatal error jumps to :ON_FATAL_ERROR if
  // the script has that label, and the run can still end with 0; a second one, raised after that
  // jump, stops it with 1. After INTERNAL_TESTS the run goes on with the next line instead, even
  // if the handler exists, which lets one script check several errors and still expect 0.
  int status = 0;
  // Compared line for line, in order. After DEBUG a command leaves "   Cmd = ...", one "   Par =
  // '...'" for each parameter and then an empty line; EXIT or a label leaves the Cmd line alone,
  // while TIME adds the empty line even without parameters. An assignment is traced as VAR, and
  // parameters are shown after substitution: with V set to val, "GOTO,#V" gives "Par = 'val'". A
  // command refused for its parameter count leaves its FATAL ERROR line and no trace.
  StringList log;  // RunLog after the header
  // Only the names listed are checked. An empty string and std::nullopt differ: "#X" alone creates
  // X with an empty value, while a line that was skipped or refused leaves no variable. INC on a
  // missing variable counts from 0, so NEWVAR becomes 1. A refused INC keeps the old value, as
  // with 2147483647, where one more would leave the signed 32-bit range. In "x#AB" the earlier
  // variable A is replaced first, giving "x1B", but a parameter that is "#AB" as a whole gives the
  // value of AB.
  Vars vars;
  // Left empty, the flag is not checked; false is a real expectation. EQUAL clears the flag on a
  // match and sets it otherwise. The conditional jumps read it, whatever condition their keyword
  // names, and a jump taken on a set flag clears it: after "EQUAL,x,y" the first ON_NOT_EQUAL
  // jumps, the second does not, and the case ends with false.
  std::optional<bool> errorFlag;
  // The position, counted from 0, of the last candidate equal to the first parameter of EQUAL,
  // ignoring case: "EQUAL,b,a,B,c" gives 1 and "EQUAL,a,a,a" also gives 1. No match gives -1, and
  // CASE_GOTO then falls through to the next line. Before any EQUAL it is 0, so CASE_GOTO takes
  // its first label. CASE_GOTO leaves the index alone, so a second one picks the same position. An
  // index of 2 with a single label is a fatal error.
  std::optional<int> caseIndex;
  // A fatal error that ends the run shows one box; one that is taken by the handler or passed over
  // in test mode shows none, so those rows leave this empty.
  StringList boxes;  // "caption|text"
};

// Keeps failure output to the case name; otherwise GoogleTest would print the bytes of the whole
// struct.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

// Takes WithParamInterface instead of TestWithParam because EngineTest already brings in
// ::testing::Test; TestWithParam would add a second copy of that base and make the fixture
// ambiguous.
class ScriptCaseTest : public EngineTest, public ::testing::WithParamInterface<ScriptCase> {};

// The one body behind all the tables below. It runs the script to its end and only then looks at
// what is left, so a value that changes on the way can be checked only through a variable the
// script sets, as #A and #B do in IncIncByDec. The checks are EXPECTs: a wrong status does not
// hide the log, which usually tells why.
TEST_P(ScriptCaseTest, LeavesTheExpectedState) {
  const ScriptCase& c = GetParam();
  // Each case gets its own fixture object and its own run, so the rows of a table do not depend on
  // their order.
  ScriptRun r = run(c.script);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.log(), c.log);
  // A missing variable compares as std::nullopt, so one comparison covers both the value and the
  // absence. The name is streamed because the values alone would not show which entry failed.
  for (const auto& [name, value] : c.vars) EXPECT_EQ(r.var(name), value) << "variable " << name;
  // Tests whether the row gave a value, not whether that value is true; the expected flag itself
  // is *c.errorFlag.
  if (c.errorFlag) {
    EXPECT_EQ(r.form->ErrorFlag, *c.errorFlag);
  }
  // The same presence test as for the flag: an expected index of 0 still counts as given and is
  // compared.
  if (c.caseIndex) {
    EXPECT_EQ(r.form->CaseIndex, *c.caseIndex);
  }
  // Checked without a condition, so a row that lists no box fails if the script shows one.
  EXPECT_EQ(r.ui->boxes, c.boxes);
}

// Shared by all the instantiations, giving names such as
// Flow/ScriptCaseTest.LeavesTheExpectedState/ExitEndsAtOnce, which can be picked with a test
// filter.
std::string caseName(const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

// Start of the box shown when a fatal error ends the run: the caption, the "|" that joins it to
// the text, then the same words as in the log line. With "label not found" added, it matches the
// logged "FATAL ERROR label not found" plus the caption.
const std::string kStop = "Tarvex|FATAL ERROR ";

// --- the script text ---------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Parsing, ScriptCaseTest,
    ::testing::Values(
        ScriptCase{"KeywordInAnyCase", "goto,end\n#X,1\n:END\n#Y,1", 0, {}, {{"X", std::nullopt}, {"Y", "1"}}},
        ScriptCase{"BlankBeforeCommaIsUnknown",
                   "GOTO ,start\n:START",
                   1,
                   {"FATAL ERROR Unknow Command : GOTO "},
                   {},
                   {},
                   {},
                   {kStop + "Unknow Command : GOTO "}},
        ScriptCase{"UnknownKeywordUpperCased", "foo,1", 1, {"FATAL ERROR Unknow Command : FOO"}, {}, {}, {},
                   {kStop + "Unknow Command : FOO"}},
        ScriptCase{"CommentAndBlankLinesRemoved", "   ; note\n\n\t\n#A,1\n  ;#B,2", 0, {}, {{"A", "1"}, {"B", std::nullopt}}},
        ScriptCase{"SemicolonLaterIsText", "#X,5 ; wait", 0, {}, {{"X", "5 ; wait"}}},
        ScriptCase{"EscapedCommaKept", "#X,a\\,b", 0, {}, {{"X", "a,b"}}},
        ScriptCase{"ValuesJoinedWithoutSeparator", "#X,a,b", 0, {}, {{"X", "ab"}}},
        ScriptCase{"NameOnlyStoresEmpty", "#X", 0, {}, {{"X", ""}}},
        ScriptCase{"ParametersTrimmed", "#X,  a  ,  b  ", 0, {}, {{"X", "ab"}}},
        ScriptCase{"EscapedCommaAtEnd", "#X,one\\,", 0, {}, {{"X", "one,"}}},
        ScriptCase{"NulByteEndsTheScript", std::string("#A,1\r\n#B,2\0\r\n#C,3", 17), 0, {},
                   {{"A", "1"}, {"B", "2"}, {"C", std::nullopt}}},
        ScriptCase{"CrOnlyLineEnds", "#A,1\r#B,2\r", 0, {}, {{"A", "1"}, {"B", "2"}}},
        ScriptCase{"CrLfLineEnds", "#A,1\r\n#B,2\r\n", 0, {}, {{"A", "1"}, {"B", "2"}}},
        ScriptCase{"LabelWithCommaIsItsWholeLine", ":START,X\nGOTO,START", 1, {"FATAL ERROR label not found"}, {}, {}, {},
                   {kStop + "label not found"}},
        ScriptCase{"OnlyComments", "; nothing\n\n   ;\n", 0, {}, {}}),
    caseName);

// --- CheckParams and the debug trace ----------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Debug, ScriptCaseTest,
    ::testing::Values(
        ScriptCase{"GotoTracesThreeLinesExitOne",
                   "DEBUG\nGOTO,END\n:END\nEXIT",
                   0,
                   {"   Cmd = DEBUG", "   Cmd = GOTO", "   Par = 'END'", "", "   Cmd = :", "   Cmd = EXIT"}},
        ScriptCase{"AtLeastTracesEveryParameter",
                   "DEBUG\nEQUAL,a,b,c\nNODEBUG\nEQUAL,x,y",
                   0,
                   {"   Cmd = DEBUG", "   Cmd = EQUAL", "   Par = 'a'", "   Par = 'b'", "   Par = 'c'", ""}},
        ScriptCase{"AssignmentTracedAsVar",
                   "DEBUG\n#X,1",
                   0,
                   {"   Cmd = DEBUG", "   Cmd = VAR", "   Par = 'X'", "   Par = '1'", ""}},
        ScriptCase{"TraceShowsSubstitutedParameters",
                   "#V,val\nDEBUG\nGOTO,#V\n:val",
                   0,
                   {"   Cmd = DEBUG", "   Cmd = GOTO", "   Par = 'val'", "", "   Cmd = :"}},
        ScriptCase{"NodebugAcceptsParameters", "DEBUG\nNODEBUG,a,b\n#X,1", 0, {"   Cmd = DEBUG"}, {{"X", "1"}}},
        ScriptCase{"TimeTracesEvenWithoutParameters",
                   "DEBUG\nTIME\nTIME,START",
                   0,
                   {"   Cmd = DEBUG", "   Cmd = TIME", "", "   Cmd = TIME", "   Par = 'START'", ""}},
        ScriptCase{"NologTracedAfterSwitchingOff", "DEBUG\nNOLOG", 0, {"   Cmd = DEBUG", "   Cmd = NOLOG"}},
        ScriptCase{"FailedCheckWritesNoTrace",
                   "DEBUG\nINTERNAL_TESTS\nGOTO,a,b",
                   0,
                   {"   Cmd = DEBUG", "   Cmd = INTERNAL_TESTS", "FATAL ERROR Incorrect number of params for GOTO"}}),
    caseName);

// --- fatal errors -------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Fatal, ScriptCaseTest,
    ::testing::Values(
        ScriptCase{"StopsWithoutHandler", "GOTO,NOWHERE\n#A,1", 1, {"FATAL ERROR label not found"}, {{"A", std::nullopt}},
                   {}, {}, {kStop + "label not found"}},
        ScriptCase{"HandlerTakesTheFirst",
                   "GOTO,NOWHERE\n#A,1\n:ON_FATAL_ERROR\n#B,1",
                   0,
                   {"FATAL ERROR label not found"},
                   {{"A", std::nullopt}, {"B", "1"}}},
        ScriptCase{"HandlerLabelInAnyCase", "GOTO,X\n:on_fatal_error\n#B,1", 0, {"FATAL ERROR label not found"}, {{"B", "1"}}},
        ScriptCase{"SecondFatalErrorStops",
                   "GOTO,X\n:ON_FATAL_ERROR\n#B,1\nGOTO,Y\n#C,1",
                   1,
                   {"FATAL ERROR label not found", "FATAL ERROR label not found"},
                   {{"B", "1"}, {"C", std::nullopt}},
                   {},
                   {},
                   {kStop + "label not found"}},
        ScriptCase{"TestModeGoesOnWithTheNextLine",
                   "INTERNAL_TESTS\nGOTO,NOWHERE\n#A,1",
                   0,
                   {"FATAL ERROR label not found"},
                   {{"A", "1"}},
                   true},
        ScriptCase{"TestModeWinsOverTheHandler",
                   "INTERNAL_TESTS\nGOTO,X\n#A,1\nGOTO,Y\n#B,1\nEXIT\n:ON_FATAL_ERROR\n#H,1",
                   0,
                   {"FATAL ERROR label not found", "FATAL ERROR label not found"},
                   {{"A", "1"}, {"B", "1"}, {"H", std::nullopt}}},
        ScriptCase{"LaterConversionReportsItsOwnKeyword",
                   "INTERNAL_TESTS\nGOTO,X\nDELAY,abc\nTIMING_RUN,1.5",
                   0,
                   {"FATAL ERROR label not found", "FATAL ERROR DELAY", "FATAL ERROR TIMING_RUN"}},
        ScriptCase{"WrongCountStopsTheRun", "ENDWINDOWS,a,b", 1,
                   {"FATAL ERROR Incorrect number of params for ENDWINDOWS"}, {}, {}, {},
                   {kStop + "Incorrect number of params for ENDWINDOWS"}},
        ScriptCase{"KeywordFoundInAnyCase", "INTERNAL_TESTS\nlogout,hi\n#A,1", 0,
                   {"FATAL ERROR Incorrect number of params for LOGOUT"}, {{"A", "1"}}},
        ScriptCase{"WrongCountForDec", "INTERNAL_TESTS\nDEC,#A,2", 0, {"FATAL ERROR Incorrect number of params for DEC"},
                   {{"A", std::nullopt}}},
        ScriptCase{"EmptyAssignmentIsVar", "INTERNAL_TESTS\n#", 0, {"FATAL ERROR Incorrect number of params for VAR"}},
        ScriptCase{"LabelInFatalSectionStops",
                   "GOTO,X\n:ON_FATAL_ERROR\nFOO",
                   1,
                   {"FATAL ERROR label not found", "FATAL ERROR Unknow Command : FOO"},
                   {},
                   {},
                   {},
                   {kStop + "Unknow Command : FOO"}},
        ScriptCase{"ExitCountChecked", "INTERNAL_TESTS\nEXIT,now\n#A,1", 0, {"FATAL ERROR Incorrect number of params for EXIT"},
                   {{"A", "1"}}}),
    caseName);

// --- variables ------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Variables, ScriptCaseTest,
    ::testing::Values(
        ScriptCase{"IncIncByDec", "#COUNT,5\nINC,#COUNT\n#A,#COUNT\nINC,#COUNT,10\n#B,#COUNT\nDEC,#COUNT", 0, {},
                   {{"A", "6"}, {"B", "16"}, {"COUNT", "15"}}},
        ScriptCase{"IncDecCreate", "INC,#NEWVAR\nDEC,#NEWVAR2", 0, {}, {{"NEWVAR", "1"}, {"NEWVAR2", "-1"}}},
        ScriptCase{"IncWithThreeParametersStepsByOne", "#C,5\nINC,#C,10,20", 0, {}, {{"C", "6"}}},
        ScriptCase{"IncNegativeStep", "#C,5\nINC,#C,-7", 0, {}, {{"C", "-2"}}},
        ScriptCase{"IncCaseInsensitiveName", "#Count,1\nINC,#COUNT", 0, {}, {{"count", "2"}}},
        ScriptCase{"AssignSystemVariableRefused", "#WINDIR,x", 1, {"FATAL ERROR Can not overwrite a system variable"}, {},
                   {}, {}, {kStop + "Can not overwrite a system variable"}},
        ScriptCase{"AssignSystemVariableAnyCase", "INTERNAL_TESTS\n#windir,x\n#null,y", 0,
                   {"FATAL ERROR Can not overwrite a system variable", "FATAL ERROR Can not overwrite a system variable"},
                   {{"NULL", ""}}},
        ScriptCase{"IncSystemVariableRefused", "INTERNAL_TESTS\nINC,#NB_OF_PROC\nDEC,#PCI_MaximumLatency", 0,
                   {"FATAL ERROR Can not overwrite a system variable", "FATAL ERROR Can not overwrite a system variable"}},
        ScriptCase{"DeltaTimeIsNotProtected", "#DELTA_TIME,x", 0, {}, {{"DELTA_TIME", "x"}}},
        ScriptCase{"IncOnlyVariables", "INTERNAL_TESTS\nINC,COUNT\nDEC,5", 0,
                   {"FATAL ERROR Can only increment variables !", "FATAL ERROR Can only decrement variables !"}},
        ScriptCase{"IncRawParameterMustStartWithHash", "INTERNAL_TESTS\n#P,#Q\nINC, #P", 0,
                   {"FATAL ERROR Can only increment variables !"}},
        ScriptCase{"IncNonNumberValue", "INTERNAL_TESTS\n#X,abc\nINC,#X\nDEC,#X", 0, {"FATAL ERROR INC", "FATAL ERROR DEC"},
                   {{"X", "abc"}}},
        ScriptCase{"IncNonNumberStep", "INTERNAL_TESTS\n#X,1\nINC,#X,z", 0, {"FATAL ERROR INC"}, {{"X", "1"}}},
        ScriptCase{"IncOverflowRefused", "INTERNAL_TESTS\n#X,2147483647\nINC,#X\n#Y,-2147483648\nDEC,#Y", 0,
                   {"FATAL ERROR INC", "FATAL ERROR DEC"}, {{"X", "2147483647"}, {"Y", "-2147483648"}}},
        ScriptCase{"IndirectAssignment", "#P,Q\n##P,x", 0, {}, {{"Q", "x"}, {"P", "Q"}}},
        ScriptCase{"SelfReference", "#LOOP,#LOOP\n#Y,x#LOOP", 0, {}, {{"LOOP", "#LOOP"}, {"Y", "x#LOOP"}}},
        ScriptCase{"NameWithoutHashStays", "#Y,WINDIR", 0, {}, {{"Y", "WINDIR"}}},
        ScriptCase{"WholeReferenceTakesTheWholeName", "#A,1\n#AB,2\n#R,#AB", 0, {}, {{"R", "2"}}},
        ScriptCase{"EmbeddedReferenceTakesTheEarlierName", "#A,1\n#AB,2\n#R,x#AB", 0, {}, {{"R", "x1B"}}},
        ScriptCase{"ReferenceToNullIsEmpty", "#R,a#NULLb", 0, {}, {{"R", "ab"}}},
        ScriptCase{"ColourVariables", "#R,#CL_RED/#cl_white", 0, {}, {{"R", "clRed/clWhite"}}},
        ScriptCase{"KeywordNotSubstituted", "#K,GOTO\nINTERNAL_TESTS\nG#K,L\n:L", 0,
                   {"FATAL ERROR Unknow Command : G#K"}},
        // A variable without a name would stand behind every "#" of every
        // later line: every command that creates a variable refuses it.
        ScriptCase{"EmptyNameRefusedEverywhere",
                   "INTERNAL_TESTS\n#,x\n# ,x\n#P\n##P,zz\nINC,#\nINC,#,5\nDEC,#\nRANDOM_STRING,4,#\n#A,a#b#",
                   0,
                   {"FATAL ERROR VAR: no variable name in ''", "FATAL ERROR VAR: no variable name in ' '",
                    "FATAL ERROR VAR: no variable name in '#P'", "FATAL ERROR INC: no variable name in '#'",
                    "FATAL ERROR INC: no variable name in '#'", "FATAL ERROR DEC: no variable name in '#'",
                    "FATAL ERROR RANDOM_STRING: no variable name in '#'"},
                   {{"", std::nullopt}, {"P", ""}, {"A", "a#b#"}}},
        ScriptCase{"EmptyNameStopsTheRun", "#P\n##P,zz\n#A,1", 1, {"FATAL ERROR VAR: no variable name in '#P'"},
                   {{"", std::nullopt}, {"A", std::nullopt}}, {}, {}, {kStop + "VAR: no variable name in '#P'"}}),
    caseName);

// --- flow control -------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Flow, ScriptCaseTest,
    ::testing::Values(
        ScriptCase{"GotoFindsLabelInAnyCase", "GOTO,end\n#A,1\n:END", 0, {}, {{"A", std::nullopt}}},
        ScriptCase{"TwoLabelsFirstWins",
                   "#N,0\n:RETRY\nINC,#N\nEQUAL,#N,3\nON_NOT_EQUAL,RETRY\n:RETRY\n#DONE,1",
                   0,
                   {},
                   {{"N", "3"}, {"DONE", "1"}},
                   false,
                   0},
        ScriptCase{"CaseGotoBeforeAnyEqualTakesFirst", "CASE_GOTO,L0,L1\n:L1\n#WRONG,1\n:L0\n#R,0", 0, {},
                   {{"WRONG", std::nullopt}, {"R", "0"}}, {}, 0},
        ScriptCase{"EqualLastMatchAndCase", "EQUAL,b,a,B,c", 0, {}, {}, false, 1},
        ScriptCase{"EqualNoMatch", "EQUAL,x,a,b\nCASE_GOTO,L0,L1\n#NEXT,1\n:L0\n:L1", 0, {}, {{"NEXT", "1"}}, true, -1},
        ScriptCase{"EqualSeveralMatchesLastWins", "EQUAL,a,a,a", 0, {}, {}, false, 1},
        ScriptCase{"EqualSwitch",
                   "#V,beta\nEQUAL,#V,alpha,beta,gamma\nCASE_GOTO,A,B,C\n:A\n#R,a\nEXIT\n:B\n#R,b\nEXIT\n:C\n#R,c",
                   0, {}, {{"R", "b"}}, false, 1},
        ScriptCase{"CaseGotoTwiceSamePosition",
                   "EQUAL,2,1,2\nCASE_GOTO,A,B\n:A\n#R,a\nEXIT\n:B\nINC,#N\nCASE_GOTO,X,NEXT\n:X\n#R,x\nEXIT\n:NEXT\n#R,next",
                   0, {}, {{"R", "next"}, {"N", "1"}}, false, 1},
        ScriptCase{"EqualCountFailureStillResets", "INTERNAL_TESTS\nEQUAL,a,a\nEQUAL,x", 0,
                   {"FATAL ERROR Incorrect number of params for EQUAL"}, {}, true, -1},
        ScriptCase{"CaseGotoWithoutParameterAtIndex", "INTERNAL_TESTS\nEQUAL,c,a,b,c\nCASE_GOTO,L0\n#A,1", 0,
                   {"FATAL ERROR CASE_GOTO"}, {{"A", "1"}}, true, 2},
        ScriptCase{"CaseGotoLabelMissing", "INTERNAL_TESTS\nEQUAL,a,a\nCASE_GOTO,NOPE", 0, {"FATAL ERROR label not found"}},
        ScriptCase{"FirstOnNotEqualJumpsSecondDoesNot",
                   "EQUAL,x,y\nON_NOT_EQUAL,L\n#SKIPPED,1\n:L\nON_NOT_EQUAL,M\n#REACHED,1\n:M",
                   0,
                   {},
                   {{"SKIPPED", std::nullopt}, {"REACHED", "1"}},
                   false},
        ScriptCase{"OnGoodJumpsWhenFlagClear", "ONGOOD,L\n#SKIPPED,1\n:L", 0, {}, {{"SKIPPED", std::nullopt}}, false},
        ScriptCase{"OnErrorNoJumpWhenFlagClearNoLookup", "ONERROR,MISSING\n#A,1", 0, {}, {{"A", "1"}}},
        ScriptCase{"OnErrorMissingLabelKeepsFlag",
                   "EQUAL,x,y\nONERROR,MISSING\n:ON_FATAL_ERROR\n#F,1",
                   0,
                   {"FATAL ERROR label not found"},
                   {{"F", "1"}},
                   true},
        ScriptCase{"OnExistsRunsOnError", "EQUAL,x,y\nON_EXISTS,L\n#SKIPPED,1\n:L", 0, {}, {{"SKIPPED", std::nullopt}}},
        ScriptCase{"OnNotExistsRunsOnGood", "EQUAL,x,x\nON_NOT_EXISTS,L\n#SKIPPED,1\n:L", 0, {}, {{"SKIPPED", std::nullopt}}},
        ScriptCase{"OnFoundIsOnGood", "EQUAL,x,y\nON_FOUND,L\n#REACHED,1\n:L", 0, {}, {{"REACHED", "1"}}},
        ScriptCase{"OnTimeoutIsOnError", "EQUAL,x,y\nON_TIMEOUT,L\n#SKIPPED,1\n:L", 0, {}, {{"SKIPPED", std::nullopt}}},
        ScriptCase{"OnNoTimeoutIsOnGood", "EQUAL,x,y\nON_NO_TIMEOUT,L\n#REACHED,1\n:L", 0, {}, {{"REACHED", "1"}}},
        ScriptCase{"OnNotFoundIsOnError", "EQUAL,x,x\nON_NOT_FOUND,L\n#REACHED,1\n:L", 0, {}, {{"REACHED", "1"}}},
        ScriptCase{"AliasCountMessageUsesItsKeyword", "INTERNAL_TESTS\nON_FOUND,a,b", 0,
                   {"FATAL ERROR Incorrect number of params for ON_FOUND"}},
        ScriptCase{"ExitEndsAtOnce", "#A,1\nEXIT\n#B,1", 0, {}, {{"A", "1"}, {"B", std::nullopt}}}),
    caseName);

}  // namespace
}  // namespace tarvex::test
