// FINDSTRING from scripts: ErrorFlag and CaseIndex, and the jumps that test
// them.
#include <gtest/gtest.h>

#include <string>

#include "file_script_case.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

// Runs short scripts through FINDSTRING and compares the state they leave, one table row for each
// script. The first parameter is the text and the rest are candidates numbered from 0. A hit
// leaves ErrorFlag false and the candidate's number in CaseIndex; a miss leaves true and -1. Later
// script lines such as CASE_GOTO or ON_FOUND act on that state, so the jump rows check it through
// the variable set at the label they reach.
class FindStringTest : public FileScriptTest {};

TEST_P(FindStringTest, LeavesTheExpectedState) { runCase(GetParam()); }

// Candidates rank by their place in the list, not in the text: for abcdef with cd, zz, ab, q the
// hits are 0 and 2, and 2 wins although ab comes first in the text. A trailing comma adds no
// parameter, so "b,," gives b and one empty candidate. After INTERNAL_TESTS a fatal error lets the
// script go on and itself leaves ErrorFlag true, so in that row the -1 is what proves the reset.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindStringTest,
    ::testing::Values(
        FileScriptCase{"LastOccurringCandidateWins", {}, "FINDSTRING,Windows NT,95,NT", 0, {}, {}, false, 1},
        FileScriptCase{"CaseMatters", {}, "FINDSTRING,abc,B", 0, {}, {}, true, -1},
        FileScriptCase{"LaterMatchOverridesEarlier", {}, "FINDSTRING,abcdef,cd,zz,ab,q", 0, {}, {}, false, 2},
        FileScriptCase{"FirstCandidateIsIndexZero", {}, "FINDSTRING,abc,bc", 0, {}, {}, false, 0},
        FileScriptCase{"WholeTextIsACandidate", {}, "FINDSTRING,abc,abc", 0, {}, {}, false, 0},
        FileScriptCase{"CandidateLongerThanText", {}, "FINDSTRING,ab,abc", 0, {}, {}, true, -1},
        FileScriptCase{"EmptyCandidateNeverOccurs", {}, "FINDSTRING,abc,,x", 0, {}, {}, true, -1},
        FileScriptCase{"EmptyCandidateAfterAMatch", {}, "FINDSTRING,abc,b,,", 0, {}, {}, false, 0},
        FileScriptCase{"EmptyTextMatchesNothing", {}, "FINDSTRING,,a,b", 0, {}, {}, true, -1},
        FileScriptCase{"ParametersTrimmed", {}, "FINDSTRING,  a b  , b", 0, {}, {}, false, 0},
        FileScriptCase{"FromVariables", {}, "#OS,Windows 95\nFINDSTRING,#OS,NT,95", 0, {}, {}, false, 1},
        FileScriptCase{"EscapedCommaInCandidate", {}, "FINDSTRING,a\\,b,x,a\\,b", 0, {}, {}, false, 1},
        FileScriptCase{"MatchClearsAnEarlierErrorFlag", {}, "FINDSTRING,a,b\nFINDSTRING,a,a", 0, {}, {}, false, 0},
        FileScriptCase{"MissResetsAnEarlierMatch", {}, "FINDSTRING,abc,c\nFINDSTRING,abc,x", 0, {}, {}, true, -1},
        FileScriptCase{"CaseGotoTakesTheIndex", {},
                       "FINDSTRING,Windows NT,95,NT\nCASE_GOTO,L95,LNT\n:L95\n#R,95\nEXIT\n:LNT\n#R,NT", 0, {},
                       {{"R", "NT"}}},
        FileScriptCase{"OnNotFoundJumps", {}, "FINDSTRING,abc,B\nON_NOT_FOUND,MISS\n#R,found\nEXIT\n:MISS\n#R,miss", 0,
                       {}, {{"R", "miss"}}},
        FileScriptCase{"OnFoundJumps", {}, "FINDSTRING,abc,b\nON_FOUND,HIT\n#R,miss\nEXIT\n:HIT\n#R,hit", 0, {},
                       {{"R", "hit"}}},
        // The result is reset before the count check.
        FileScriptCase{"WrongCountResetsTheResult", {}, "FINDSTRING,abc,a\nINTERNAL_TESTS\nFINDSTRING,abc", 0,
                       {"FATAL ERROR Incorrect number of params for FINDSTRING"}, {}, true, -1},
        FileScriptCase{"WrongCountStops", {}, "FINDSTRING,abc,a\nFINDSTRING\n#AFTER,1", 1,
                       {"FATAL ERROR Incorrect number of params for FINDSTRING"}, {{"AFTER", std::nullopt}}, true, -1}),
    fileCaseName);

}  // namespace
}  // namespace tarvex::test
