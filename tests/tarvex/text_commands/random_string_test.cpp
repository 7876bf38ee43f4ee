// RANDOM_STRING from scripts: which variable it names, the form and length of
// the word, and its failures. The letters themselves are random; the tests
// look only at their form, and at properties that hold for any fair draw.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "file_script_case.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

bool allUpperLetters(const std::string& word) {
  for (char c : word)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

struct RandomCase {
  std::string name;
  std::string script;
  std::string variable;                 // the variable that gets the word
  std::size_t length = 0;
  Vars others;                          // other variables, as they must be afterwards
};

void PrintTo(const RandomCase& c, std::ostream* out) { *out << c.name; }

class RandomStringTest : public EngineTest, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomStringTest, SetsTheVariableToUpperCaseLetters) {
  const RandomCase& c = GetParam();
  ScriptRun r = run(c.script);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.log());
  EXPECT_TRUE(r.log().empty()) << ::testing::PrintToString(r.log());
  const auto word = r.var(c.variable);
  ASSERT_TRUE(word) << "variable " << c.variable;
  EXPECT_EQ(word->size(), c.length) << *word;
  EXPECT_TRUE(allUpperLetters(*word)) << *word;
  for (const auto& [name, value] : c.others) EXPECT_EQ(r.var(name), value) << "variable " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RandomStringTest,
    ::testing::Values(
        RandomCase{"EightLetters", "RANDOM_STRING,8,#PWD", "PWD", 8, {{"#PWD", std::nullopt}}},
        // The name is the parameter as written without its first character:
        // a blank before the "#" makes the "#" part of the name.
        RandomCase{"BlankBeforeHashKeepsTheHash", "RANDOM_STRING,8, #PWD", "#PWD", 8, {{"PWD", std::nullopt}}},
        RandomCase{"NameNotSubstituted", "#PWD,OTHER\nRANDOM_STRING,4,#PWD", "PWD", 4, {{"OTHER", std::nullopt}}},
        RandomCase{"FirstCharacterDroppedWhateverItIs", "RANDOM_STRING,3,xNAME", "NAME", 3, {{"xNAME", std::nullopt}}},
        RandomCase{"ExistingVariableInAnotherCase", "#pwd,old\nRANDOM_STRING,5,#PWD", "pwd", 5},
        RandomCase{"SystemVariableOverwritten", "RANDOM_STRING,6,#INIVALUE", "INIVALUE", 6},
        RandomCase{"ZeroLengthIsEmpty", "RANDOM_STRING,0,#P", "P", 0},
        RandomCase{"NegativeLengthIsEmpty", "RANDOM_STRING,-5,#P", "P", 0},
        RandomCase{"LengthTrimmedAndSubstituted", "#N,12\nRANDOM_STRING,  #N  ,#P", "P", 12},
        RandomCase{"HexadecimalLength", "RANDOM_STRING,$10,#P", "P", 16},
        RandomCase{"UsableInLaterLines", "RANDOM_STRING,3,#P\n#Q,x#P", "P", 3},
        RandomCase{"LongestAllowed", "RANDOM_STRING,1048576,#P", "P", 1048576}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

class RandomStringFailureTest : public FileScriptTest {};

TEST_P(RandomStringFailureTest, LeavesTheExpectedState) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Failures, RandomStringFailureTest,
    ::testing::Values(
        FileScriptCase{"LengthNotANumberStops", {}, "RANDOM_STRING,eight,#P\n#AFTER,1", 1, {"FATAL ERROR RANDOM_STRING"},
                       {{"P", std::nullopt}, {"AFTER", std::nullopt}}},
        FileScriptCase{"LengthWithFractionStops", {}, "INTERNAL_TESTS\nRANDOM_STRING,1.5,#P\n#AFTER,1", 0,
                       {"FATAL ERROR RANDOM_STRING"}, {{"P", std::nullopt}, {"AFTER", "1"}}, true},
        FileScriptCase{"EmptyLengthStops", {}, "INTERNAL_TESTS\nRANDOM_STRING,,#P", 0, {"FATAL ERROR RANDOM_STRING"},
                       {{"P", std::nullopt}}},
        FileScriptCase{"LengthBeyond32BitsStops", {}, "INTERNAL_TESTS\nRANDOM_STRING,99999999999,#P", 0,
                       {"FATAL ERROR RANDOM_STRING"}, {{"P", std::nullopt}}},
        // An absurd length is refused before any memory is taken.
        FileScriptCase{"LengthAboveTheLimitStops", {}, "RANDOM_STRING,2000000000,#P", 1,
                       {"FATAL ERROR RANDOM_STRING: length 2000000000 is above the limit of 1048576"},
                       {{"P", std::nullopt}}},
        FileScriptCase{"OneAboveTheLimitStops", {}, "INTERNAL_TESTS\nRANDOM_STRING,1048577,#P", 0,
                       {"FATAL ERROR RANDOM_STRING: length 1048577 is above the limit of 1048576"},
                       {{"P", std::nullopt}}},
        // A variable without a name would stand behind every "#".
        FileScriptCase{"HashAloneStops", {}, "INTERNAL_TESTS\nRANDOM_STRING,4,#\n#AFTER,1", 0,
                       {"FATAL ERROR RANDOM_STRING: no variable name in '#'"}, {{"", std::nullopt}, {"AFTER", "1"}}},
        FileScriptCase{"OneParameter", {}, "INTERNAL_TESTS\nRANDOM_STRING,8", 0,
                       {"FATAL ERROR Incorrect number of params for RANDOM_STRING"}},
        FileScriptCase{"ThreeParameters", {}, "INTERNAL_TESTS\nRANDOM_STRING,8,#P,#Q", 0,
                       {"FATAL ERROR Incorrect number of params for RANDOM_STRING"}, {{"P", std::nullopt}}},
        FileScriptCase{"TrailingCommaGivesOneParameter", {}, "RANDOM_STRING,8,", 1,
                       {"FATAL ERROR Incorrect number of params for RANDOM_STRING"}}),
    fileCaseName);

// The run's clock is virtual and starts at the same moment in every run, yet
// two words drawn at the same virtual instant differ: the generator is seeded
// from the real clock and the system's entropy. (Two equal 32-letter words by
// chance: 26^-32.)
TEST_F(RandomStringFailureTest, WordsDifferBetweenDrawsAndRuns) {
  ScriptRun first = run("RANDOM_STRING,32,#A\nRANDOM_STRING,32,#B");
  ScriptRun second = run("RANDOM_STRING,32,#A");
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(second.status, 0);
  EXPECT_NE(first.var("A"), first.var("B"));
  EXPECT_NE(first.var("A"), second.var("A"));
}

// Every letter is drawn with equal chance: in 260,000 letters each one shows
// 10,000 times on average, with a standard deviation of about 98. A bound of
// +-1,000 (over 10 deviations) fails only for a draw that is not uniform,
// such as a modulo bias or a missing letter.
TEST_F(RandomStringFailureTest, LettersEquallyLikely) {
  ScriptRun r = run("RANDOM_STRING,260000,#P");
  ASSERT_EQ(r.status, 0);
  const auto word = r.var("P");
  ASSERT_TRUE(word);
  ASSERT_EQ(word->size(), 260000u);
  std::array<int, 26> counts{};
  for (char c : *word) {
    ASSERT_TRUE(c >= 'A' && c <= 'Z') << static_cast<int>(c);
    ++counts[static_cast<std::size_t>(c - 'A')];
  }
  for (std::size_t i = 0; i < counts.size(); ++i)
    EXPECT_NEAR(counts[i], 10000, 1000) << "letter " << static_cast<char>('A' + i);
}

}  // namespace
}  // namespace tarvex::test
