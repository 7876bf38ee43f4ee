// Scripts with the UTF-8 byte-order mark are read as UTF-8 and held in the
// machine's code page; scripts without it are taken byte for byte. Each file
// of a run (the script, every INCLUDE) follows its own rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/script_encoding.h"
#include "engine_fixture.h"

// The case table leaves the error fields of a readable case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

// Joined with "+" as a std::string: inside one literal, "\xBF" followed by "EXIT" would take the E
// as another hex digit of the escape.
const std::string kBom = "\xEF\xBB\xBF";

struct DecodeCase {
  std::string name;
  std::string bytes;
  std::uint32_t codePage;
  // An empty list is a success, not a refusal: the mark alone gives StringList{}.
  std::optional<StringList> lines;  // nothing: refused
  std::size_t errorLine = 0;
  // Stays 0 when the bytes are not UTF-8, as there is no character to name; it is 0x416 when the
  // character is valid but the code page has no byte for it.
  std::uint32_t errorCodePoint = 0;
  std::string errorText;
};

// GoogleTest finds this through the argument's namespace, so a failure shows the case name instead
// of the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeScriptBytes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeScriptBytes, GivesTheLinesInTheCodePage) {
  const DecodeCase& c = GetParam();
  ScriptDecodeError error;
  const auto lines = decodeScriptBytes(c.bytes, c.codePage, &error);
  // Compares whole optionals, so a refusal where lines were expected fails here just as wrong
  // lines do.
  EXPECT_EQ(lines, c.lines);
  // The error is compared for refused cases alone; what it holds after a success is left open.
  if (c.lines) return;
  EXPECT_EQ(error.line, c.errorLine);
  EXPECT_EQ(error.codePoint, c.errorCodePoint);
  EXPECT_EQ(error.text, c.errorText);
}

// The NUL case passes its length, 11, because a plain literal would end at "\0" and never hand
// over the "e" that must be dropped. The bytes D0 96 are U+0416, which becomes C6 in code page
// 1251 and is refused in 1252.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeScriptBytes,
    ::testing::Values(
        // Without the mark nothing changes: the bytes are the code page's.
        DecodeCase{"NoMarkIsByteForByte", "#D,C:\\D\xC3\xA9j\xC3\xA0\n#E,\xE9", 1252,
                   StringList{"#D,C:\\D\xC3\xA9j\xC3\xA0", "#E,\xE9"}},
        DecodeCase{"MarkIsDropped", kBom + "EXIT", 1252, StringList{"EXIT"}},
        DecodeCase{"MarkAloneIsNoLine", kBom, 1252, StringList{}},
        DecodeCase{"Utf8ToWesternCodePage", kBom + "#D,C:\\D\xC3\xA9j\xC3\xA0\r\n#E,\xE2\x82\xAC", 1252,
                   StringList{"#D,C:\\D\xE9j\xE0", "#E,\x80"}},
        DecodeCase{"Utf8ToCyrillicCodePage", kBom + "#D,\xD0\x96", 1251, StringList{"#D,\xC6"}},
        DecodeCase{"LineEndsAndNulAsWithoutTheMark", kBom + std::string("a\rb\n\nc\r\nd\0e", 11), 1252,
                   StringList{"a", "b", "", "c", "d"}},
        DecodeCase{"CharacterTheCodePageLacksNamesItsLine", kBom + "EXIT\r\n#D,C:\\\xD0\x96\n", 1252, std::nullopt, 2,
                   0x416, "line 2: U+0416 has no equivalent in code page 1252"},
        DecodeCase{"BytesThatAreNotUtf8NameTheirLine", kBom + "#A,1\n#B,2\n#C,\xE9t\xE9", 1252, std::nullopt, 3, 0,
                   "line 3: the bytes are not UTF-8"},
        DecodeCase{"CutSequenceIsNotUtf8", kBom + "#C,\xC3", 1252, std::nullopt, 1, 0,
                   "line 1: the bytes are not UTF-8"}),
    [](const auto& info) { return info.param.name; });

// --- in a run -----------------------------------------------------------------------

class ScriptEncodingRunTest : public EngineTest {};

TEST_F(ScriptEncodingRunTest, Utf8ScriptValuesAreInTheCodePage) {
  ScriptRun r = run(kBom + "#D,C:\\D\xC3\xA9j\xC3\xA0\n");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.var("D"), "C:\\D\xE9j\xE0");
}

TEST_F(ScriptEncodingRunTest, EachIncludedFileKeepsItsOwnRule) {
  writeAppFile("cp.scr", "#FROMCP,\xE9\n");               // code page bytes
  writeAppFile("utf8.scr", kBom + "#FROMUTF8,\xC3\xA9\n");  // UTF-8
  // Both includes must end as the same byte E9, one copied and one converted from C3 A9, although
  // the including script has the mark.
  ScriptRun fromUtf8 = run(kBom + "#MAIN,\xC3\xA0\nINCLUDE,cp.scr\nINCLUDE,utf8.scr\n");
  EXPECT_EQ(fromUtf8.status, kExitOk);
  EXPECT_EQ(fromUtf8.var("MAIN"), "\xE0");
  EXPECT_EQ(fromUtf8.var("FROMCP"), "\xE9");
  EXPECT_EQ(fromUtf8.var("FROMUTF8"), "\xE9");

  // The reverse direction: a script without the mark must not stop the included file from being
  // read as UTF-8.
  ScriptRun fromCodePage = run("#MAIN,\xE0\nINCLUDE,utf8.scr\n");
  EXPECT_EQ(fromCodePage.var("MAIN"), "\xE0");
  EXPECT_EQ(fromCodePage.var("FROMUTF8"), "\xE9");
}

TEST_F(ScriptEncodingRunTest, ScriptThatDoesNotFitIsUnreadable) {
  ScriptRun r = run(kBom + "#A,1\n#D,\xD0\x96\n");
  EXPECT_EQ(r.status, kExitFatal);
  EXPECT_EQ(r.var("A"), std::nullopt);  // no line ran
  // ASSERT rather than EXPECT, because the next check indexes boxes[0].
  ASSERT_EQ(r.ui->boxes.size(), 1u);
  EXPECT_NE(r.ui->boxes[0].find("as UTF-8: line 2: U+0416 has no equivalent in code page 1252."), std::string::npos)
      << r.ui->boxes[0];
}

TEST_F(ScriptEncodingRunTest, IncludeThatDoesNotFitNamesFileAndLine) {
  writeAppFile("bad.scr", kBom + "#X,\xD0\x96\n");
  // INTERNAL_TESTS makes the run go on after a fatal error; without it the failed INCLUDE would
  // end the run before #AFTER.
  ScriptRun r = run("INTERNAL_TESTS\nINCLUDE,bad.scr\n#AFTER,1");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.log(),
            StringList{"FATAL ERROR INCLUDE bad.scr as UTF-8: line 1: U+0416 has no equivalent in code page 1252"});
  EXPECT_EQ(r.var("X"), std::nullopt);  // nothing inserted
  EXPECT_EQ(r.var("AFTER"), "1");
}

}  // namespace
}  // namespace tarvex::test
