// Bad input never crashes the runner: each ends in the documented behaviour
// or a clear fatal error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine_fixture.h"

namespace tarvex::test {
namespace {

class BadInputTest : public EngineTest {};

TEST_F(BadInputTest, LineOfAHundredThousandCharacters) {
  const std::string value(100000, 'a');
  ScriptRun r = run("#X," + value + "\n#Y,#X");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.var("X"), value);
  EXPECT_EQ(r.var("Y"), value);  // a whole reference is not cut
}

TEST_F(BadInputTest, HugeUnknownKeywordIsAClearFatalError) {
  const std::string keyword(100000, 'K');
  ScriptRun r = run(keyword);
  EXPECT_EQ(r.status, kExitFatal);
  EXPECT_EQ(r.log(), StringList{"FATAL ERROR Unknow Command : " + keyword});
}

TEST_F(BadInputTest, HugeLineOfReferences) {
  std::string line = "#Y,";
  while (line.size() < 100000) line += "x#X";
  ScriptRun r = run("#X,#X#X\n" + line);
  EXPECT_EQ(r.status, kExitOk);
  // The first reference keeps 500 characters behind it; every later
  // reference lies inside those.
  const auto y = r.var("Y");
  ASSERT_TRUE(y);
  EXPECT_LT(y->size(), 2000u);
  EXPECT_EQ(y->substr(0, 6), "x#X#Xx");
}

TEST_F(BadInputTest, HundredThousandCommas) {
  ScriptRun r = run("#X" + std::string(100000, ','));
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.var("X"), "");  // the name, then 99,999 empty values
}

TEST_F(BadInputTest, ScriptOfBinaryBytes) {
  // Deterministic noise without NUL: it splits into odd lines that each end
  // in a clear fatal error (test mode goes on) or run as assignments and
  // labels.
  for (std::uint32_t seed : {1u, 7u, 12345u}) {
    std::string bytes;
    std::uint32_t state = seed;
    for (int i = 0; i < 65536; ++i) {
      state = state * 1664525u + 1013904223u;
      const auto byte = static_cast<unsigned char>(state >> 24);
      const char c = static_cast<char>(byte == 0 ? 1 : byte);
      bytes.push_back(c);
    }
    ScriptRun r = run("INTERNAL_TESTS\n" + bytes);
    EXPECT_EQ(r.status, kExitOk) << "seed " << seed;
    EXPECT_GT(r.form->RunLog.size(), 3u);
  }
}

TEST_F(BadInputTest, BinaryBytesWithoutTestModeStopAtTheFirstBadLine) {
  ScriptRun r = run(std::string("\x01\x02\xff\xfe,\x80\r\n#A,1", 12));
  EXPECT_EQ(r.status, kExitFatal);
  ASSERT_EQ(r.log().size(), 1u);
  EXPECT_TRUE(r.log()[0].starts_with("FATAL ERROR Unknow Command : "));
  EXPECT_EQ(r.var("A"), std::nullopt);
}

TEST_F(BadInputTest, VariableReferencingItself) {
  ScriptRun r = run("#S,a#Sb\n#S,#S#S\n#T,[#S]");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.var("S"), "a#Sba#Sb");
  EXPECT_EQ(r.var("T"), "[a#Sba#Sb]");
}

TEST_F(BadInputTest, NumbersOutOfRange) {
  ScriptRun r = run("INTERNAL_TESTS\nDELAY,99999999999\nTIMING_RUN,+\nINC,#X,2147483648");
  EXPECT_EQ(r.log(), (StringList{"FATAL ERROR DELAY", "FATAL ERROR TIMING_RUN", "FATAL ERROR INC"}));
}

}  // namespace
}  // namespace tarvex::test
