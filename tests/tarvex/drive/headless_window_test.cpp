// The window commands without a display: there are no windows, so lookups
// find nothing, WAIT runs out, WHILE ends at once, SEND types nothing.
#include <gtest/gtest.h>

#include "drive_fixture.h"

namespace tarvex::test {
namespace {

using std::chrono::milliseconds;

// Window commands run on an absent desktop and the virtual clock, so the length of a wait can be
// read from the loop's time and the form's tick counter. In many scripts ONERROR or ONGOOD picks
// one of two values for R, which shows how the command before it ended; others set AFTER to show
// that the script went on. The last test leaves scripts aside and opens a desktop with DISPLAY
// unset.
class HeadlessWindowTest : public DriveTest {};

TEST_F(HeadlessWindowTest, WaitForAnAbsentWindowRunsOutWithItsReport) {
  ScriptRun run = runHeadless("DEBUG\nWAIT,Setup,3\nONERROR,TIMEOUT\n#R,found\nEXIT\n:TIMEOUT\n#R,timeout");
  EXPECT_EQ(run.var("R"), "timeout");
  EXPECT_TRUE(logHas(run, "Not found 'Setup'"));
  EXPECT_TRUE(logHas(run, "Windows captions list :"));
  EXPECT_TRUE(logHas(run, "Windows classes list :"));
  // The limit counts two ticks for each unit of the timeout, so 3 becomes 6, and the wait gives up
  // when the ticks reach it.
  EXPECT_EQ(run.form->WaitTicks, 6);
  EXPECT_EQ(run.form->WaitLimit, 6);
}

TEST_F(HeadlessWindowTest, WaitTimeoutCountsPollsOfTheWaitTimer) {
  // Six polls of 50 ms after the command's own tick.
  ScriptRun run = runHeadless("WAIT,Setup,3\n#T,1");
  const auto afterWait = run.loop->now();
  // 50 + 6 * 50 = 350 ms at the least; the 200 ms on top in the next check leave room for the rest
  // of the script.
  EXPECT_GE(afterWait, milliseconds(50 + 6 * 50));
  EXPECT_LT(afterWait, milliseconds(50 + 6 * 50 + 200));
}

TEST_F(HeadlessWindowTest, WhileOnAnAbsentWindowEndsAtTheFirstPoll) {
  // EQUAL compares two different texts just before, so that the jump to GOOD comes from WHILE's
  // own result.
  ScriptRun run = runHeadless("DEBUG\nINTERNAL_TESTS\nEQUAL,a,b\nWHILE,Setup,50\nONGOOD,GOOD\n#R,error\nEXIT\n:GOOD\n#R,good");
  EXPECT_EQ(run.var("R"), "good");
  EXPECT_TRUE(logHas(run, " Completed in 0*1/10s"));
  // The list of windows belongs to a time-out; a wait that completes does not write it.
  EXPECT_FALSE(logHas(run, "Windows captions list :"));
}

// The assignment and INC stand between WAIT and ONERROR to show that neither of them touches the
// flag.
TEST_F(HeadlessWindowTest, TimedOutWaitKeepsErrorFlagUntilTested) {
  ScriptRun run = runHeadless("WAIT,*Setup,1\n#A,1\nINC,#A\nONERROR,TIMEOUT\n#R,found\nEXIT\n:TIMEOUT\n#R,timeout");
  EXPECT_EQ(run.var("R"), "timeout");
}

TEST_F(HeadlessWindowTest, WaitOfZeroOrLessEndsAtTheFirstPoll) {
  for (const char* limit : {"0", "-5"}) {
    ScriptRun run = runHeadless(std::string("WAIT,Setup,") + limit + "\nONERROR,TIMEOUT\n#R,found\nEXIT\n:TIMEOUT\n#R,timeout");
    EXPECT_EQ(run.var("R"), "timeout") << limit;
    // One poll is still made and counted before the limit is compared, so 0 and -5 both stop at
    // tick 1.
    EXPECT_EQ(run.form->WaitTicks, 1) << limit;
  }
}

// The interval changes the length of a poll, not their number: a timeout of 2 stays at four polls,
// which now take 800 ms where 50 ms polls would take 200.
TEST_F(HeadlessWindowTest, TimingWaitSetsThePollInterval) {
  ScriptRun run = runHeadless("TIMING_WAIT,200\nWAIT,Setup,2");
  EXPECT_EQ(run.loop->interval(run.form->T_Wait), milliseconds(200));
  // Four polls of 200 ms.
  EXPECT_GE(run.loop->now(), milliseconds(4 * 200));
}

TEST_F(HeadlessWindowTest, TimingWaitOfZeroOrLessStillPolls) {
  for (const char* interval : {"0", "-20"}) {
    ScriptRun run = runHeadless(std::string("TIMING_WAIT,") + interval + "\nWAIT,Setup,2\n#AFTER,1");
    // The interval is raised to 1 ms, so the timer keeps firing and WAIT can run out.
    EXPECT_EQ(run.loop->interval(run.form->T_Wait), milliseconds(1)) << interval;
    EXPECT_EQ(run.var("AFTER"), "1") << interval;
  }
}

// Doubling 2147483647 into ticks would overflow an int, so the limit stays at that maximum. WHILE
// is used because it ends at once without a window; a WAIT would have to count the whole limit
// out.
TEST_F(HeadlessWindowTest, LargeTimeoutDoesNotWrapRound) {
  ScriptRun run = runHeadless("TIMING_WAIT,1\nWHILE,Setup,2147483647\n#AFTER,1");
  EXPECT_EQ(run.form->WaitLimit, 2147483647);
  EXPECT_EQ(run.var("AFTER"), "1");
}

struct BadLine {
  const char* name;
  const char* line;
  const char* fatal;
};

class HeadlessBadLineTest : public HeadlessWindowTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(HeadlessBadLineTest, IsFatalWithItsMessage) {
  // INTERNAL_TESTS stands first in these scripts, and the line after the fatal one is still
  // expected to run.
  ScriptRun run = runHeadless(std::string("INTERNAL_TESTS\n") + GetParam().line + "\n#AFTER,1");
  EXPECT_TRUE(logHas(run, GetParam().fatal));
  EXPECT_EQ(run.var("AFTER"), "1");
}

// Two kinds of message: an unreadable number names just the command, a wrong count says so. "1x"
// belongs to the first kind, as a leading digit is not enough.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeadlessBadLineTest,
    ::testing::Values(BadLine{"WaitTimeoutNotANumber", "WAIT,Setup,abc", "FATAL ERROR WAIT"},
                      BadLine{"WhileTimeoutNotANumber", "WHILE,Setup,1x", "FATAL ERROR WHILE"},
                      BadLine{"TimingWaitNotANumber", "TIMING_WAIT,fast", "FATAL ERROR TIMING_WAIT"},
                      BadLine{"WaitWithoutTimeout", "WAIT,Setup", "FATAL ERROR Incorrect number of params for WAIT"},
                      BadLine{"WhileWithThree", "WHILE,Setup,1,2", "FATAL ERROR Incorrect number of params for WHILE"},
                      BadLine{"SendWithOne", "SEND,Setup", "FATAL ERROR Incorrect number of params for SEND"},
                      BadLine{"CloseWithTwo", "CLOSE,a,b", "FATAL ERROR Incorrect number of params for CLOSE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessWindowTest, SendToAnAbsentWindowTypesNothingAndGoesOn) {
  // Not even an unknown key name matters when there is no window to type into.
  ScriptRun run = runHeadless("SEND,Setup,abc{Foo}\n#AFTER,1");
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_EQ(run.status, kExitOk);
}

TEST_F(HeadlessWindowTest, ActivateOfAnAbsentWindowSetsErrorFlag) {
  ScriptRun run = runHeadless("ACTIVATE,Setup\nONERROR,MISSING\n#R,active\nEXIT\n:MISSING\n#R,missing");
  EXPECT_EQ(run.var("R"), "missing");
  EXPECT_EQ(run.form->FoundWindow, 0u);
}

TEST_F(HeadlessWindowTest, CloseOfAnAbsentWindowClearsErrorFlagAndGoesOn) {
  // The WAIT of zero times out first and leaves ErrorFlag set, so GOOD is reached only if CLOSE
  // clears it.
  ScriptRun run = runHeadless("WAIT,Setup,0\nCLOSE,Setup\nONGOOD,GOOD\n#R,error\nEXIT\n:GOOD\n#R,good");
  EXPECT_EQ(run.var("R"), "good");
}

TEST_F(HeadlessWindowTest, NoDisplayNamedMeansNoWindows) {
  const char* old = std::getenv("DISPLAY");
  // Copied before the variable is removed, since the pointer from getenv need not stay valid after
  // that.
  const std::string saved = old ? old : "";
  ::unsetenv("DISPLAY");
  std::string why;
  auto desktop = winsys::Desktop::open(1252, &why);
  // Restored right after the open, and only if it was set before, so later tests find the
  // environment as it was.
  if (old) ::setenv("DISPLAY", saved.c_str(), 1);
  // A failed open still gives a usable object: its queries answer with nothing, and close reports
  // NoWindow for any handle, such as 42.
  EXPECT_FALSE(desktop->hasDisplay());
  EXPECT_NE(why.find("DISPLAY"), std::string::npos) << why;
  EXPECT_TRUE(desktop->windows().empty());
  EXPECT_EQ(desktop->foreground(), 0u);
  EXPECT_EQ(desktop->close(42), winsys::CloseOutcome::NoWindow);
  EXPECT_FALSE(desktop->keyForCharacter('a'));
}

}  // namespace
}  // namespace tarvex::test
