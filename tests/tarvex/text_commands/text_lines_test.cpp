// The line reader of the text-file commands on its own.
#include <gtest/gtest.h>

#include <string>

#include "commands/text_lines.h"

namespace tarvex {
namespace {

// One row of the table. The name becomes the end of the test's name, so it has to be unique and
// without blanks.
struct SplitCase {
  std::string name;
  std::string bytes;
  StringList lines;
};

// GoogleTest finds this through the namespace of SplitCase, so it stays beside the type; a failed
// case then shows its name.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitTextLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextLinesTest, CutsIntoLines) { EXPECT_EQ(splitTextLines(GetParam().bytes), GetParam().lines); }

// In CrCrLfIsTwoEnds the first CR ends "a" and the CR LF pair ends an empty line. ZeroBytesKept
// gives its lengths, since a string made from a bare literal stops at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextLinesTest,
    ::testing::Values(SplitCase{"Empty", "", {}},
                      SplitCase{"OneLineWithoutEnd", "abc", {"abc"}},
                      SplitCase{"FinalCrLfAddsNoLine", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"FinalLfAddsNoLine", "a\nb\n", {"a", "b"}},
                      SplitCase{"FinalCrAddsNoLine", "a\rb\r", {"a", "b"}},
                      SplitCase{"MixedEnds", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
                      SplitCase{"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
                      SplitCase{"CrCrLfIsTwoEnds", "a\r\r\nb", {"a", "", "b"}},
                      SplitCase{"EmptyLinesKept", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
                      SplitCase{"OnlyALineEnd", "\n", {""}},
                      SplitCase{"BlanksKept", "  a \t\r\n", {"  a \t"}},
                      SplitCase{"ZeroBytesKept", std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string(1, '\0')}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// A large file is cut in one pass: every line comes back, in order.
TEST(SplitTextLines, ManyLines) {
  std::string bytes;
  const int count = 200000;
  // The three ends take turns. Every line starts with "l", so a lone CR never stands before an LF
  // and forms no pair with it.
  for (int i = 0; i < count; ++i) bytes += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  const StringList lines = splitTextLines(bytes);
  // Fatal on a wrong count, because the element reads below need a full list.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines[123456], "line 123456");
  EXPECT_EQ(lines.back(), "line " + std::to_string(count - 1));
}

}  // namespace
}  // namespace tarvex
