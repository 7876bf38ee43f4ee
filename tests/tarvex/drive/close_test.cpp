// CLOSE on a real X server: a window that closes at once, and one whose
// program asks for confirmation first (CLOSE waits until that is answered).
#include <gtest/gtest.h>

#include "desktop_fixture.h"

namespace tarvex::test {
namespace {

using namespace std::chrono_literals;

class CloseTest : public DesktopTest {};

// CLOSE finds the window although the case of its name differs. R becomes "closed" only if ONGOOD
// jumps to G; otherwise the script leaves with "error".
TEST_P(CloseTest, ClosesTheWindowAndGoesOn) {
  FixtureProcess program({"Closable Setup|CloseClass"});
  ASSERT_NE(waitForCaption("Closable Setup"), 0u);
  ScriptRun run = runScript("WAIT,Closable Setup,20\nCLOSE,closable setup\nONGOOD,G\n#R,error\nEXIT\n:G\n#R,closed", {});
  EXPECT_EQ(run.var("R"), "closed");
  // CLOSE returned once the window was gone.
  EXPECT_TRUE(program.waitForEnd(2s));
}

// The flag is set before the question is closed, since the script may go on the moment the window
// disappears. If no question shows, the thread returns with the flag still false and the test
// fails.
TEST_P(CloseTest, WaitsUntilTheConfirmationIsAnswered) {
  FixtureProcess program({"--confirm", "Careful Setup|CarefulClass"});
  ASSERT_NE(waitForCaption("Careful Setup"), 0u);
  // Someone answers the question a moment after it shows.
  std::atomic<bool> answered{false};
  std::thread user([&answered] {
    const winsys::WindowHandle question = waitForCaption("Confirm");
    if (question == 0) return;
    std::this_thread::sleep_for(500ms);
    answered = true;
    openDesktop()->close(question, winsys::CloseBounds{2s, 2s, 20ms});
  });
  ScriptRun run = runScript("CLOSE,Careful Setup\n#AFTER,1", {true, nullptr});
  // Read before join(): afterwards the flag would be true even if CLOSE had not waited.
  const bool answeredBeforeTheNextLine = answered.load();
  user.join();
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_TRUE(answeredBeforeTheNextLine);
  EXPECT_TRUE(program.waitForEnd(2s));
}

// Giving up is not forceful: after StillOpen both the question and the program are still there.
TEST_P(CloseTest, UnansweredConfirmationEndsAtTheBound) {
  FixtureProcess program({"--confirm", "Stubborn Setup|StubbornClass"});
  const winsys::WindowHandle window = waitForCaption("Stubborn Setup");
  ASSERT_NE(window, 0u);
  const auto started = std::chrono::steady_clock::now();
  const winsys::CloseOutcome outcome = openDesktop()->close(window, winsys::CloseBounds{2s, 300ms, 20ms});
  EXPECT_EQ(outcome, winsys::CloseOutcome::StillOpen);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_NE(waitForCaption("Confirm"), 0u);
  EXPECT_TRUE(program.running());
}

// Kept Setup is made active first, so a CLOSE that fell back on the active window would end it.
// The script still goes on to its next line.
TEST_P(CloseTest, NameThatMatchesNothingClosesNothing) {
  FixtureProcess program({"Kept Setup|KeptClass"});
  ASSERT_NE(waitForCaption("Kept Setup"), 0u);
  ScriptRun run = runScript("ACTIVATE,Kept Setup\nCLOSE,Nothing Like It\n#AFTER,1", {});
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_FALSE(program.waitForEnd(300ms));
}

INSTANTIATE_TEST_SUITE_P(Desktop, CloseTest, ::testing::Values(false, true), WindowManagerName);

}  // namespace
}  // namespace tarvex::test
