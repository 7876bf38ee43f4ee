// Window lookup and waits on a real X server: the lookup cases (exact
// captions and classes without regard to case, "*" fragments with regard to
// case and the last match, windows without caption), waits for windows that
// come and go in real time, and the time-out report.
#include <gtest/gtest.h>

#include <signal.h>

#include "desktop_fixture.h"

namespace tarvex::test {
namespace {

using namespace std::chrono_literals;

// Scripts run against windows that belong to xfixture child processes, and the tests then read the
// form's FoundWindow, ErrorFlag, window lists and log. The lookup tests share one process with
// four windows, started before each test; the wait tests start their own, because there a window
// must come or go while the script runs. Lookup scripts take the default options, while the wait
// scripts ask for real time, since the other process keeps real time. Both suites run with the
// parameter false and true.
class WindowLookupTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // The order counts: "Setup - Driver" must come before "My Setup", because the last-match row
    // and the list-order test both rely on it.
    fixture_ = std::make_unique<FixtureProcess>(std::vector<std::string>{
        "Setup - Driver|SetupClass", "My Setup|OtherClass", "|NoCaptionClass", "Hidden Helper|HelperClass|hidden"});
    // The constructor has already waited for the "ready" line. A caption that never shows up fails
    // here, and a fatal failure in SetUp keeps the test body from running without its windows.
    ASSERT_NE(waitForCaption("My Setup"), 0u);
  }
  void TearDown() override {
    // Ends and reaps the child before the base class tears down. Left to the member's own
    // destruction, this would happen after TearDown.
    fixture_.reset();
    DesktopTest::TearDown();
  }
  std::unique_ptr<FixtureProcess> fixture_;
};

struct LookupCase {
  const char* name;
  const char* window;
  const char* foundCaption;  // empty: nothing found
};

// The test parameter is the false/true value of the instantiation, not a LookupCase. The table is
// looped over inside one test, so its rows share one set of windows.
class WindowLookupCaseTest : public WindowLookupTest {};

// "*Setup" occurs in both "Setup - Driver" and "My Setup", so the later one is expected; "*setup"
// occurs in neither. "*Other" reaches "My Setup" through its class alone.
const LookupCase kLookupCases[] = {
    {"StarTakesTheLastMatch", "*Setup", "My Setup"},
    {"StarFragmentOfAClass", "*Other", "My Setup"},
    {"ExactCaptionAnyCase", "setup - driver", "Setup - Driver"},
    {"StarIsCaseSensitive", "*setup", ""},
    {"ExactClassAnyCase", "otherclass", "My Setup"},
    {"WindowWithoutCaptionIsNotListed", "NoCaptionClass", ""},
    {"NothingMatches", "No Such Window", ""},
};

TEST_P(WindowLookupCaseTest, FindsTheWindowTheRulesName) {
  for (const LookupCase& lookup : kLookupCases) {
    SCOPED_TRACE(lookup.name);
    // A fresh form for each row, so no row can pass on a window found by the row before.
    ScriptRun run = runScript(std::string("ACTIVATE,") + lookup.window, {});
    EXPECT_EQ(captionOf(run.form->FoundWindow), lookup.foundCaption);
    // An empty caption does not prove that nothing was found, so the handle and the error flag are
    // checked too.
    if (*lookup.foundCaption == 0) {
      EXPECT_EQ(run.form->FoundWindow, 0u);
      EXPECT_TRUE(run.form->ErrorFlag);
    }
  }
}

TEST_P(WindowLookupCaseTest, ActivatedWindowIsTheForegroundWindow) {
  ScriptRun run = runScript("ACTIVATE,My Setup", {});
  // Without this stop, a lookup that found nothing could still pass below, as 0 equal to a
  // foreground of 0.
  ASSERT_NE(run.form->FoundWindow, 0u);
  EXPECT_FALSE(run.form->ErrorFlag);
  EXPECT_EQ(openDesktop()->foreground(), run.form->FoundWindow);
}

// Finding and activating are separate results: the handle is kept although ErrorFlag reports that
// the activation failed.
TEST_P(WindowLookupCaseTest, HiddenWindowsAreListedButCannotComeToTheFront) {
  ScriptRun run = runScript("ACTIVATE,Hidden Helper", {});
  EXPECT_NE(run.form->FoundWindow, 0u);
  EXPECT_TRUE(run.form->ErrorFlag);
}

TEST_P(WindowLookupCaseTest, ListsHoldCaptionsAndClassesInOrder) {
  // The name matches nothing on purpose; the lookup fills both lists even so.
  ScriptRun run = runScript("ACTIVATE,nothing", {});
  const StringList& captions = run.form->WindowCaptions;
  const StringList& classes = run.form->WindowClasses;
  const auto driver = std::find(captions.begin(), captions.end(), "Setup - Driver");
  const auto mine = std::find(captions.begin(), captions.end(), "My Setup");
  // Both iterators must be real positions, since the difference to begin() is used as an index
  // into the other list.
  ASSERT_NE(driver, captions.end());
  ASSERT_NE(mine, captions.end());
  EXPECT_LT(driver, mine);
  // The lists run in parallel: entry n of each describes the same window. A window without caption
  // must therefore be left out of both, or later entries would shift.
  EXPECT_EQ(classes.size(), captions.size());
  EXPECT_EQ(classes[static_cast<std::size_t>(driver - captions.begin())], "SetupClass");
  EXPECT_EQ(std::find(classes.begin(), classes.end(), "NoCaptionClass"), classes.end());
}

TEST_P(WindowLookupCaseTest, NameThatMatchesNothingForgetsTheEarlierWindow) {
  ScriptRun run = runScript("ACTIVATE,My Setup\nACTIVATE,No Such Window", {});
  EXPECT_EQ(run.form->FoundWindow, 0u);
}

TEST_P(WindowLookupCaseTest, TimeoutReportListsTheDesktopOnTheVirtualClock) {
  ScriptRun run = runScript("DEBUG\nWAIT,Absent Window,2\nONERROR,T\n#R,found\nEXIT\n:T\n#R,timeout", {});
  EXPECT_EQ(run.var("R"), "timeout");
  EXPECT_TRUE(logHas(run, "Not found 'Absent Window'"));
  const StringList& captions = run.form->WindowCaptions;
  const auto mine = std::find(captions.begin(), captions.end(), "My Setup");
  ASSERT_NE(mine, captions.end());
  // The position is looked up because other windows may be listed too. At position 1 the log lines
  // would read "Win1'My Setup'" and "Cla1'OtherClass'", after their leading spaces.
  const std::string index = std::to_string(mine - captions.begin());
  EXPECT_TRUE(logHas(run, "     Win" + index + "'My Setup'"));
  EXPECT_TRUE(logHas(run, "     Cla" + index + "'OtherClass'"));
}

TEST_P(WindowLookupCaseTest, WaitForAPresentWindowCostsOnePoll) {
  ScriptRun run = runScript("DEBUG\nWAIT,*My Set,50\nONGOOD,G\n#R,timeout\nEXIT\n:G\n#R,found", {});
  EXPECT_EQ(run.var("R"), "found");
  EXPECT_TRUE(logHas(run, " Completed in 0*1/10s"));
}

TEST_P(WindowLookupCaseTest, CaptionsComeInTheCodePageCutAt99Characters) {
  // 5 + 120 = 125 characters, so the cut leaves "Long " and 94 of the L's.
  const std::string longCaption = "Long " + std::string(120, 'L');
  FixtureProcess more({"Installation \xE2\x80\x94 Pilote \xC3\xA9|FrenchClass", longCaption + "|LongClass"});
  ASSERT_NE(waitForCaption(longCaption.substr(0, 99)), 0u);
  // The script uses single code page bytes where the fixture got UTF-8: the dash is \x97. \xC9 is
  // the capital of \xE9, so the match without regard to case must also cover accented letters.
  ScriptRun run = runScript("ACTIVATE,Installation \x97 pilote \xC9", {});
  EXPECT_EQ(captionOf(run.form->FoundWindow), "Installation \x97 Pilote \xE9");
  const StringList& captions = run.form->WindowCaptions;
  EXPECT_NE(std::find(captions.begin(), captions.end(), longCaption.substr(0, 99)), captions.end());
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowLookupCaseTest, ::testing::Values(false, true), WindowManagerName);

class WindowWaitTest : public DesktopTest {};

TEST_P(WindowWaitTest, WaitForAWindowThatAppearsTwoSecondsLater) {
  // The constructor must not wait for "ready" here, or the delay would be over before the script
  // starts.
  FixtureProcess later({"--delay", "2000", "Later Setup|LaterClass"}, false);
  const auto started = std::chrono::steady_clock::now();
  ScriptRun run = runScript("DEBUG\nWAIT,Later Setup,150\nONGOOD,G\n#R,timeout\nEXIT\n:G\n#R,found", {true, nullptr});
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.var("R"), "found");
  // The child's two seconds began before the clock was read, hence a lower bound below 2000 ms.
  EXPECT_GE(waited, 1500ms);
  EXPECT_LT(waited, 15s);
}

TEST_P(WindowWaitTest, WhileWaitsUntilTheWindowIsGone) {
  auto going = std::make_unique<FixtureProcess>(std::vector<std::string>{"Going Away|GoneClass"});
  // The window must be there first, because WHILE on an absent window ends at its first poll.
  ASSERT_NE(waitForCaption("Going Away"), 0u);
  // The thread uses `going` by reference and must be joined before it leaves scope. Keep checks
  // that return early out of the stretch up to the join: destroying a joinable thread ends the
  // whole test program.
  std::thread closer([&going] {
    std::this_thread::sleep_for(700ms);
    going.reset();
  });
  const auto started = std::chrono::steady_clock::now();
  ScriptRun run = runScript("WHILE,going away,150\nONGOOD,G\n#R,timeout\nEXIT\n:G\n#R,gone", {true, nullptr});
  const auto waited = std::chrono::steady_clock::now() - started;
  closer.join();
  EXPECT_EQ(run.var("R"), "gone");
  EXPECT_GE(waited, 500ms);
  EXPECT_LT(waited, 15s);
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowWaitTest, ::testing::Values(false, true), WindowManagerName);

}  // namespace
}  // namespace tarvex::test
