// Variable lookup and the substitution of references.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/variables.h"

namespace tarvex {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// One run of substitute(): the table is filled from variables, raw goes in, and expected must come
// back byte for byte. The name becomes the test's suffix, so it may hold only letters, digits and
// underscores and must not repeat.
struct SubstitutionCase {
  std::string name;
  Vars variables;  // in creation order
  std::string raw;
  std::string expected;
};

class SubstituteTest : public ::testing::TestWithParam<SubstitutionCase> {};

// The variables go in through append() in the listed order, because that order decides the result
// when names overlap or a value holds a reference itself.
TEST_P(SubstituteTest, ReplacesReferencesInCreationOrder) {
  CaseFold fold(1252);
  VariableTable table(fold);
  for (const auto& [name, value] : GetParam().variables) table.append(name, value);
  EXPECT_EQ(table.substitute(GetParam().raw), GetParam().expected);
}

const Vars kWin = {{"WINDIR", "C:\\WINDOWS"}, {"SYSDIR", "C:\\WINDOWS\\SYSTEM"}};

// A text that is one whole reference is matched by its full name, so "#AB" gives "2" even though A
// was created first. Inside a longer text the variables take their turns in creation order: with A
// before AB, "x#AB" becomes "x1B". The turns also explain inserted references: A turns "x#A" into
// "x#B", and B, coming later, makes it "xb". With B created first, its turn is over and "x#B"
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubstituteTest,
    ::testing::Values(
        SubstitutionCase{"WholeReference", kWin, "#WINDIR", "C:\\WINDOWS"},
        SubstitutionCase{"WholeReferenceAnyCase", kWin, "#windir", "C:\\WINDOWS"},
        SubstitutionCase{"TrimmedFirst", kWin, "  #WINDIR \t", "C:\\WINDOWS"},
        SubstitutionCase{"NoDelimiterNeeded", kWin, "#WINDIR\\SYSTEM", "C:\\WINDOWS\\SYSTEM"},
        SubstitutionCase{"Embedded", kWin, "x=#windir;y=#SYSDIR", "x=C:\\WINDOWS;y=C:\\WINDOWS\\SYSTEM"},
        SubstitutionCase{"EveryOccurrence", kWin, "#WINDIR+#WINDIR", "C:\\WINDOWS+C:\\WINDOWS"},
        SubstitutionCase{"NameWithoutHashStays", kWin, "WINDIR", "WINDIR"},
        SubstitutionCase{"UndefinedStaysLiterally", kWin, "a#NOPE", "a#NOPE"},
        SubstitutionCase{"EarlierPrefixWins", {{"A", "1"}, {"AB", "2"}}, "#AB", "2"},
        SubstitutionCase{"EarlierPrefixWinsEmbedded", {{"A", "1"}, {"AB", "2"}}, "x#AB", "x1B"},
        SubstitutionCase{"LaterPrefixLosesToEarlierLonger", {{"AB", "2"}, {"A", "1"}}, "x#AB#A", "x21"},
        SubstitutionCase{"InsertedValueSeenByLaterVariables", {{"A", "#B"}, {"B", "b"}}, "x#A", "xb"},
        SubstitutionCase{"InsertedValueNotSeenByEarlierVariables", {{"B", "b"}, {"A", "#B"}}, "x#A", "x#B"},
        SubstitutionCase{"SelfReferenceDoesNotLoop", {{"LOOP", "#LOOP"}}, "x#LOOP", "x#LOOP"},
        SubstitutionCase{"SelfReferenceTwice", {{"L", "#L#L"}}, "#L.#L", "#L#L.#L#L"},
        SubstitutionCase{"WholeReferenceNotResubstituted", {{"A", "#B"}, {"B", "b"}}, "#A", "#B"},
        SubstitutionCase{"ValueNotTrimmed", {{"A", " a "}}, "[#A]", "[ a ]"},
        SubstitutionCase{"EmptyValue", {{"NULL", ""}}, "a#NULLb", "ab"},
        SubstitutionCase{"HashAlone", kWin, "#", "#"},
        SubstitutionCase{"LatinLettersFoldToo", {{"\xC9T\xC9", "summer"}}, "#\xE9t\xE9!", "summer!"}),
    [](const auto& info) { return info.param.name; });

// The limit counts the characters behind the reference, not the inserted value: of the 700 in the
// tail 500 stay, so the result has 501.
TEST(SubstituteLimitsTest, KeepsAtMost500CharactersBehindAReference) {
  CaseFold fold(1252);
  VariableTable table(fold);
  table.append("V", "v");
  const std::string tail(700, 'z');
  const std::string result = table.substitute("#V" + tail);
  EXPECT_EQ(result, "v" + std::string(500, 'z'));
}

TEST(SubstituteLimitsTest, TheLimitAppliesPerReplacement) {
  CaseFold fold(1252);
  VariableTable table(fold);
  table.append("V", "v");
  // Two references 600 characters apart: the first replacement cuts the text
  // 500 characters behind it, so the second reference is gone.
  const std::string text = "#V" + std::string(600, 'a') + "#V";
  EXPECT_EQ(table.substitute(text), "v" + std::string(500, 'a'));
}

// The limit belongs to a replacement, not to the call: without a reference all 100000 characters
// come back.
TEST(SubstituteLimitsTest, NoReferenceNoLimit) {
  CaseFold fold(1252);
  VariableTable table(fold);
  table.append("V", "v");
  const std::string text(100000, 'q');
  EXPECT_EQ(table.substitute(text), text);
}

TEST(SubstituteLimitsTest, HugeLineWithManyReferencesEnds) {
  CaseFold fold(1252);
  VariableTable table(fold);
  // The value holds its own reference twice, so scanning inserted text again would never end.
  table.append("V", "#V#V");
  std::string text;
  while (text.size() < 100000) text += "#V";
  // The first replacement keeps 500 characters (250 references) behind its
  // value; each of those then becomes "#V#V" in turn.
  std::string expected;
  // The first replacement yields 2 references plus the 250 kept behind it. Those 250 become two
  // each, which makes 2 + 500 = 502.
  for (int i = 0; i < 502; ++i) expected += "#V";
  EXPECT_EQ(table.substitute(text), expected);
}

TEST(VariableTableTest, SetOverwritesInAnyCaseAndKeepsFirstSpelling) {
  CaseFold fold(1252);
  VariableTable table(fold);
  // set() returns the variable's index, so both spellings must give 0.
  EXPECT_EQ(table.set("Count", "1"), 0);
  EXPECT_EQ(table.set("COUNT", "2"), 0);
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(table.name(0), "Count");
  EXPECT_EQ(table.value(0), "2");
  EXPECT_EQ(table.find("count"), 0);
  // find() needs the complete name, unlike substitute(), which accepts a name with more text
  // directly behind it.
  EXPECT_EQ(table.find("coun"), -1);
}

TEST(VariableTableTest, DynamicVariableYieldsFreshValueOnEveryReference) {
  CaseFold fold(1252);
  VariableTable table(fold);
  const int now = table.append("NOW", "start");
  int calls = 0;
  // The lambda counts its calls through a reference, so "t1" and then "t2" prove one call per
  // reference. The stored value stays "start", since value() does not ask the function.
  table.setDynamic(now, [&] { return "t" + std::to_string(++calls); });
  EXPECT_EQ(table.substitute("#now"), "t1");
  EXPECT_EQ(table.substitute("a #NOW b"), "a t2 b");
  EXPECT_EQ(table.value(now), "start");
}

TEST(VariableTableTest, EmptyNameIsRefused) {
  // A variable without a name would match every "#": "#" alone, and the "#"
  // before every other name. The table refuses it and stays as it was.
  CaseFold fold(1252);
  VariableTable table(fold);
  table.append("A", "1");
  EXPECT_THROW(table.append("", "E"), std::invalid_argument);
  EXPECT_THROW(table.set("", "E"), std::invalid_argument);
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(table.substitute("#"), "#");
  EXPECT_EQ(table.substitute("x#A"), "x1");
}

}  // namespace
}  // namespace tarvex
