// Reading, cleaning and splitting script lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script_text.h"

namespace tarvex {
namespace {

using namespace std::string_literals;

struct TextCase {
  std::string name;
  // Cases with a NUL use the ""s suffix to keep the full length. Without it "\0EXIT" would arrive
  // as an empty string, and NulFirst would pass without testing anything.
  std::string bytes;
  StringList lines;
};

class SplitScriptTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SplitScriptTextTest, CutsLinesAtEveryKindOfLineEnd) {
  EXPECT_EQ(splitScriptText(GetParam().bytes), GetParam().lines);
}

// CR LF counts as one line end and any other CR or LF as one of its own. In "A\r\r\nB" the first
// CR ends A, the CR LF ends an empty line, and B follows.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, SplitScriptTextTest,
    ::testing::Values(
        TextCase{"CrLf", "A\r\nB\r\n", {"A", "B"}},
        TextCase{"LfOnly", "A\nB\n", {"A", "B"}},
        TextCase{"CrOnly", "A\rB\r", {"A", "B"}},
        TextCase{"LfCrIsTwoLineEnds", "A\n\rB", {"A", "", "B"}},
        TextCase{"CrCrLfIsTwoLineEnds", "A\r\r\nB", {"A", "", "B"}},
        TextCase{"MixedEnds", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
        TextCase{"NoFinalLineEnd", "EXIT", {"EXIT"}},
        TextCase{"EmptyFile", "", {}},
        TextCase{"BlankLinesKept", "\r\n\r\n", {"", ""}},
        TextCase{"StopsAtNul", "A\r\nB\0C\r\nD"s, {"A", "B"}},
        TextCase{"NulFirst", "\0EXIT"s, {}},
        TextCase{"HighBytesKept", "#X,\xE9t\xE9\r\n", {"#X,\xE9t\xE9"}}),
    [](const auto& info) { return info.param.name; });

struct CleanCase {
  std::string name;
  StringList input;
  StringList cleaned;
};

class CleanLinesTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanLinesTest, TrimsAndDropsBlankAndCommentLines) {
  // A copy, since CleanLines changes the list in place and the parameter is const.
  StringList lines = GetParam().input;
  CleanLines(lines);
  EXPECT_EQ(lines, GetParam().cleaned);
}

// Control characters are trimmed like blanks, here 0x01 and 0x1F, but 0x7F is kept and makes a
// line of its own. A semicolon starts a comment only as the first character left after trimming.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanLinesTest,
    ::testing::Values(
        CleanCase{"CommentAfterBlanks", {"   ; note", "EXIT"}, {"EXIT"}},
        CleanCase{"AllBlankLine", {" \t ", "EXIT"}, {"EXIT"}},
        CleanCase{"ControlCharactersAreBlank", {"\x01GOTO,A\x1f", "\x7f"}, {"GOTO,A", "\x7f"}},
        CleanCase{"SemicolonLaterIsText", {"DELAY,5 ; wait"}, {"DELAY,5 ; wait"}},
        CleanCase{"OnlyComments", {";a", " ; b", ""}, {}},
        CleanCase{"OrderKept", {" C ", ";x", "A", "B "}, {"C", "A", "B"}}),
    [](const auto& info) { return info.param.name; });

struct SplitCase {
  std::string name;
  std::string line;
  std::string keyword;
  // Neither trimmed nor substituted: " a " keeps its blanks; only the escaped commas are already
  // resolved.
  StringList raw;
};

class SplitLinePartsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinePartsTest, CutsKeywordAndRawParameters) {
  LineParts parts;
  // Leftovers from an earlier line, more than any case yields, so a split that appends or fails to
  // shorten the list is caught.
  parts.rawParams = {"left", "over", "from", "before"};
  splitLineParts(GetParam().line, parts);
  EXPECT_EQ(parts.keyword, GetParam().keyword);
  EXPECT_EQ(parts.rawParams, GetParam().raw);
}

// One empty parameter at the end is dropped, not all of them: "X,,," has three empty fields and
// gives two. A label yields the keyword ":" with no parameters, so its name is not in the parts.
// For an assignment the keyword is the first "#" alone, which is why "##P,x" gives "#P" and "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLinePartsTest,
    ::testing::Values(
        SplitCase{"NoComma", "EXIT", "EXIT", {}},
        SplitCase{"OneParam", "goto,start", "goto", {"start"}},
        SplitCase{"BlankBeforeCommaStaysInKeyword", "GOTO ,start", "GOTO ", {"start"}},
        SplitCase{"EscapedCommaJoins", "FILE_COPY,C:\\DIR\\,D:\\X", "FILE_COPY", {"C:\\DIR,D:\\X"}},
        SplitCase{"EmptyMiddleKept", "MSGBOX,a,,b", "MSGBOX", {"a", "", "b"}},
        SplitCase{"TrailingCommaDropped", "GOTO,END,", "GOTO", {"END"}},
        SplitCase{"EscapedCommaAtEnd", "MSGBOX,one\\,", "MSGBOX", {"one,"}},
        SplitCase{"TwoEscapes", "X,a\\,b\\,c,d", "X", {"a,b,c", "d"}},
        SplitCase{"BackslashNotBeforeComma", "X,a\\b,c\\", "X", {"a\\b", "c\\"}},
        SplitCase{"BlanksNotTrimmed", "X, a , b", "X", {" a ", " b"}},
        SplitCase{"SemicolonIsText", "DELAY,5 ; wait", "DELAY", {"5 ; wait"}},
        SplitCase{"QuotesAreText", "MSGBOX,\"a,b\"", "MSGBOX", {"\"a", "b\""}},
        SplitCase{"Label", ":START", ":", {}},
        SplitCase{"LabelWithComma", ":START,X", ":", {}},
        SplitCase{"Assignment", "#COUNT,1", "#", {"COUNT", "1"}},
        SplitCase{"AssignmentNameOnly", "#X", "#", {"X"}},
        SplitCase{"AssignmentNothing", "#", "#", {}},
        SplitCase{"AssignmentEscaped", "#X,a\\,b", "#", {"X", "a,b"}},
        SplitCase{"IndirectAssignment", "##P,x", "#", {"#P", "x"}},
        SplitCase{"KeywordThenComma", "NOLOG,", "NOLOG", {}},
        SplitCase{"OnlyCommas", "X,,,", "X", {"", ""}}),
    [](const auto& info) { return info.param.name; });

// The directory does not exist either, so the read fails on any ordinary machine.
TEST(ReadScriptFileTest, MissingFileNamesTheFile) {
  std::string error;
  auto lines = readScriptFile("/nonexistent/dir/x.scr", 1252, &error);
  EXPECT_FALSE(lines);
  // Looks for the path alone and leaves the rest of the message free to change.
  EXPECT_NE(error.find("/nonexistent/dir/x.scr"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarvex
