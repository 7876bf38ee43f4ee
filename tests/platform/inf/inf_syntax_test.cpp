// The text rules of INF files: comments, quotes, continuation, case and the
// Strings substitution, and the errors that name file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsys/inf_file.h"

namespace {

using winsys::InfError;
using winsys::InfFile;

// Parses short INF texts held in memory and checks either the key and fields of the first line in
// [S] or the error that refuses the text. One table drives the readable inputs and another the
// malformed ones, while single tests cover joined sections, line numbers, the size limit and a
// file that cannot be opened. A line without = has no key at all, which is different from k=,
// whose value is one empty field.
struct FieldCase {
  const char* name;
  std::string text;  // the file; the line read is the first of section [S]
  std::optional<std::string> key;
  std::vector<std::string> fields;
};

class InfFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(InfFieldTest, ReadsTheLine) {
  const FieldCase& c = GetParam();
  InfError error;
  auto inf = InfFile::parse(c.text, "t.inf", &error);
  ASSERT_TRUE(inf) << error.text();
  // The texts write [S], so each case also depends on section names ignoring case.
  const winsys::InfSection* section = inf->section("s");
  ASSERT_NE(section, nullptr);
  ASSERT_FALSE(section->lines.empty());
  EXPECT_EQ(section->lines[0].key, c.key);
  EXPECT_EQ(section->lines[0].fields, c.fields);
}

// This is appended after [S], so strings must be usable before the place where they are defined.
// The blanks around the unquoted Net are dropped, which is why %SHORT%x gives Netx.
const std::string kStrings = "[Strings]\nMaker=\"Halvane, Inc.\"\nShort = Net \nQuote=\"say \"\"hi\"\"\"\n";

// Inside quotes, commas, semicolons, = and % are plain text. A backslash continues the line only
// if nothing but blanks or a comment follows it. Halvane, Inc. stays one field, so substituted
// text is not split again at its comma. [Strings.0409] beats [Strings] even though the latter
// comes last. The Ctrl-Z row passes its length of 12; the unclosed [T behind the mark would be an
// error if it were read.
INSTANTIATE_TEST_SUITE_P(
    Lines, InfFieldTest,
    ::testing::Values(
        FieldCase{"KeyAndFields", "[S]\nkey = a, b ,c\n", "key", {"a", "b", "c"}},
        FieldCase{"NoKey", "[S]\na,b\n", std::nullopt, {"a", "b"}},
        FieldCase{"EmptyFieldsKept", "[S]\nk=a,,c,\n", "k", {"a", "", "c", ""}},
        FieldCase{"EmptyValue", "[S]\nk=\n", "k", {""}},
        FieldCase{"CommentCut", "[S]\nk=a ; b, c\n", "k", {"a"}},
        FieldCase{"SemicolonInQuotes", "[S]\nk=\"a;b\",c\n", "k", {"a;b", "c"}},
        FieldCase{"CommaAndEqualsInQuotes", "[S]\nk=\"x, y = z\"\n", "k", {"x, y = z"}},
        FieldCase{"BlanksKeptInQuotes", "[S]\nk=\"  padded  \"\n", "k", {"  padded  "}},
        FieldCase{"DoubledQuote", "[S]\nk=\"a\"\"b\"\n", "k", {"a\"b"}},
        FieldCase{"QuotedAndPlainJoined", "[S]\nk=pre\"mid\"post\n", "k", {"premidpost"}},
        FieldCase{"QuotedKey", "[S]\n\"a=b\"=c\n", "a=b", {"c"}},
        FieldCase{"SecondEqualsInValue", "[S]\nk=a=b\n", "k", {"a=b"}},
        FieldCase{"Continuation", "[S]\nk=a,\\\n  b\n", "k", {"a", "b"}},
        FieldCase{"ContinuationBeforeComment", "[S]\nk=a, \\ ; more\nb\n", "k", {"a", "b"}},
        FieldCase{"BackslashInsideIsText", "[S]\nk=C:\\x\\y\n", "k", {"C:\\x\\y"}},
        FieldCase{"CrLfEndings", "[S]\r\nk=a\r\n", "k", {"a"}},
        FieldCase{"StringSubstituted", "[S]\nk=%Maker%\n" + kStrings, "k", {"Halvane, Inc."}},
        FieldCase{"StringKeyCaseIgnored", "[S]\nk=%SHORT%x\n" + kStrings, "k", {"Netx"}},
        FieldCase{"StringInKey", "[S]\n%Short%=1\n" + kStrings, "Net", {"1"}},
        FieldCase{"StringWithQuotes", "[S]\nk=%Quote%\n" + kStrings, "k", {"say \"hi\""}},
        FieldCase{"NoSubstitutionInQuotes", "[S]\nk=\"%Maker%\"\n" + kStrings, "k", {"%Maker%"}},
        FieldCase{"DoublePercent", "[S]\nk=100%%\n", "k", {"100%"}},
        FieldCase{"UnknownStringStays", "[S]\nk=%12%\\a.sys,%nope%\n", "k", {"%12%\\a.sys", "%nope%"}},
        FieldCase{"LonePercentStays", "[S]\nk=50% off\n", "k", {"50% off"}},
        FieldCase{"LanguageStringsWin",
                  "[S]\nk=%Short%\n[Strings.0409]\nShort=English\n" + kStrings, "k", {"English"}},
        FieldCase{"CtrlZEndsTheFile", std::string("[S]\nk=a\n\x1A[T\n", 12), "k", {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InfFileTest, SectionsAndKeysIgnoreCaseAndRepeatedSectionsJoin) {
  InfError error;
  auto inf = InfFile::parse("[Version]\nSignature=\"$Windows NT$\"\n[other]\nA=1\n[VERSION]\nClass=Net\n", "t.inf", &error);
  ASSERT_TRUE(inf) << error.text();
  // [Version] and [VERSION] count as one section, so three headers give two sections.
  EXPECT_EQ(inf->sections().size(), 2u);
  EXPECT_EQ(inf->value("version", "SIGNATURE"), "$Windows NT$");
  EXPECT_EQ(inf->value("Version", "class"), "Net");
  EXPECT_EQ(inf->section("OTHER")->lineNumber, 3);
  EXPECT_EQ(inf->value("Version", "Missing"), std::nullopt);
  EXPECT_EQ(inf->section("Nope"), nullptr);
}

TEST(InfFileTest, LineNumbersCountPhysicalLines) {
  InfError error;
  auto inf = InfFile::parse("; head\n[S]\n\na=1,\\\n2\nb=3\n", "t.inf", &error);
  ASSERT_TRUE(inf) << error.text();
  EXPECT_EQ(inf->line("S", "a")->lineNumber, 4);
  EXPECT_EQ(inf->line("S", "b")->lineNumber, 6);
}

struct ErrorCase {
  const char* name;
  std::string text;
  int line;
  const char* messagePart;
};

class InfErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(InfErrorTest, NamesFileAndLine) {
  const ErrorCase& c = GetParam();
  InfError error;
  EXPECT_FALSE(InfFile::parse(c.text, "DRV.INF", &error));
  EXPECT_EQ(error.fileName, "DRV.INF");
  EXPECT_EQ(error.lineNumber, c.line);
  EXPECT_NE(error.message.find(c.messagePart), std::string::npos) << error.message;
  if (c.line > 0) {
    EXPECT_EQ(error.text().rfind("DRV.INF, line " + std::to_string(c.line) + ": ", 0), 0u) << error.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, InfErrorTest,
    ::testing::Values(ErrorCase{"UnclosedQuote", "[S]\nk=ok\nk=\"open\n", 3, "quoted string is not closed"},
                      ErrorCase{"QuoteDoesNotSpanLines", "[S]\nk=\"a\\\nb\"\n", 2, "not closed"},
                      ErrorCase{"UnclosedSection", "[S]\n[Other\nk=1\n", 2, "not closed by ]"},
                      ErrorCase{"TextAfterSection", "[S] x\n", 1, "text follows"},
                      ErrorCase{"EmptySectionName", "[S]\n[  ]\n", 2, "empty"},
                      ErrorCase{"LineBeforeSection", "; c\nk=1\n[S]\n", 2, "before the first section"},
                      ErrorCase{"EmptyKey", "[S]\n = 1\n", 2, "key before = is empty"},
                      ErrorCase{"NulByte", std::string("[S]\nk=a\0b\n", 10), 2, "NUL"},
                      ErrorCase{"StringWithoutEquals", "[Strings]\nonly text\n", 2, "no ="},
                      ErrorCase{"Utf16", "\xFF\xFE[\0S\0]\0", 1, "UTF-16"},
                      ErrorCase{"LongSectionName", "[" + std::string(256, 'a') + "]\n", 1, "255"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InfFileTest, TooLargeIsRefusedAsAWhole) {
  InfError error;
  EXPECT_FALSE(InfFile::parse(std::string(InfFile::kMaxFileBytes + 1, ' '), "big.inf", &error));
  EXPECT_EQ(error.lineNumber, 0);
  EXPECT_EQ(error.text().rfind("big.inf: ", 0), 0u);
}

// The error carries the second path, not the host path that was tried.
TEST(InfFileTest, MissingFileIsNamed) {
  InfError error;
  EXPECT_FALSE(InfFile::load("/nonexistent/x.inf", "C:\\x.inf", &error));
  EXPECT_EQ(error.fileName, "C:\\x.inf");
  EXPECT_NE(error.text().find("cannot be read"), std::string::npos);
}

}  // namespace
