// SEND on a real X server: the keys the fixture window receives.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop_fixture.h"
#include "commands/send_keys.h"

namespace tarvex::test {
namespace {

using namespace std::chrono_literals;

// Runs SEND scripts against a separate fixture process and compares the key presses it logs with
// the expected key names. SetUp starts that process with a key log and two windows and waits for
// the first caption. Each test then runs a script and reads the log through typed(), which polls
// because the keys arrive asynchronously, or directly through pressedKeys(). IsModifier strips
// modifier presses, so the expected lists hold only the typed keys. Each TEST_P body runs once for
// each of the two parameter values.
bool IsModifier(const std::string& key) {
  return key == "Shift_L" || key == "Shift_R" || key == "Control_L" || key == "Alt_L" || key == "Meta_L" ||
         key == "ISO_Level3_Shift" || key == "Caps_Lock";
}

class SendTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    keys_ = testRoot_ / "keys.txt";
    fixture_ = std::make_unique<FixtureProcess>(
        std::vector<std::string>{"--keys", keys_.string(), "Typing Target|TypeClass", "Other Window|OtherClass"});
    ASSERT_NE(waitForCaption("Typing Target"), 0u);
  }
  void TearDown() override {
    fixture_.reset();
    DesktopTest::TearDown();
  }

  // The keys pressed (modifiers left out), once `count` have arrived or
  // the bound ran out.
  std::vector<std::string> typed(std::size_t count) {
    std::vector<std::string> keys;
    eventually(
        [&] {
          // Each poll rereads the whole log, so on a timeout the shorter list is returned and
          // shows up in the caller's comparison. Surplus keys already logged are kept too and make
          // that comparison fail.
          keys = pressedKeys(keys_, "Typing Target");
          std::erase_if(keys, IsModifier);
          return keys.size() >= count;
        },
        3s);
    return keys;
  }

  std::filesystem::path keys_;
  std::unique_ptr<FixtureProcess> fixture_;
};

struct SendCase {
  const char* name;
  const char* keysText;
  std::vector<std::string> typed;
};

class SendCaseTest : public SendTest {};

TEST_P(SendCaseTest, FixtureReceivesTheKeys) {
  // The escaped case reaches SEND as \{x}, where the backslash makes the brace literal and gives
  // three keys. {SHIFT}a gives the single name "A", since the Shift press itself is filtered out.
  const SendCase cases[] = {
      {"LetterTabLetter", "a{TAB}b", {"a", "Tab", "b"}},
      {"EscapedBrace", "\\{x}", {"braceleft", "x", "braceright"}},
      {"ShiftedLetter", "{SHIFT}a", {"A"}},
      {"LeadingAndTrailingSpaceByName", "{SPACE}x{space}", {"space", "x", "space"}},
      {"BlanksAroundTheTextAreTrimmed", "  y  ", {"y"}},
      {"Digits", "12", {"1", "2"}},
  };
  for (const SendCase& send : cases) {
    SCOPED_TRACE(send.name);
    // Drops the keys of the previous case, which would otherwise be counted as this one's.
    std::filesystem::remove(keys_);
    ScriptRun run = runScript(std::string("SEND,Typing Target,") + send.keysText + "\n#AFTER,1", {});
    EXPECT_EQ(run.var("AFTER"), "1");
    EXPECT_EQ(typed(send.typed.size()), send.typed);
  }
}

TEST_P(SendCaseTest, AltF4SendsF4AloneThenLetsAltGo) {
  ScriptRun run = runScript("SEND,Typing Target,{ALT}{F4}\n#AFTER,1", {});
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_EQ(typed(1), std::vector<std::string>{"F4"});
  // typed() hides Alt_L, so the unfiltered list is needed to show that no Alt press was logged.
  const auto presses = pressedKeys(keys_);
  EXPECT_EQ(std::count(presses.begin(), presses.end(), "Alt_L"), 0);
  // The window is still there: F4 without Alt closes nothing.
  EXPECT_TRUE(fixture_->running());
}

TEST_P(SendCaseTest, UnknownKeyNameIsFatalAfterTheKeysBeforeIt) {
  ScriptRun run = runScript("INTERNAL_TESTS\nSEND,Typing Target,ab{Foo}c\n#AFTER,1", {});
  EXPECT_TRUE(logHas(run, "FATAL ERROR Unknow Command"));
  // typed(2) returns as soon as two keys are there, so without this pause a late "c" would go
  // unnoticed.
  std::this_thread::sleep_for(300ms);  // nothing more may arrive
  EXPECT_EQ(typed(2), (std::vector<std::string>{"a", "b"}));
}

TEST_P(SendCaseTest, CapsLockOnTypesLowerCaseAndStaysOn) {
  auto desktop = openDesktop();
  desktop->sendVirtualKey(kVkCapital, false);
  desktop->sendVirtualKey(kVkCapital, true);
  desktop->flush();
  ASSERT_TRUE(eventually([&] { return desktop->capsLockOn(); }));
  ScriptRun run = runScript("SEND,Typing Target,abc", {});
  EXPECT_EQ(typed(3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(eventually([&] { return desktop->capsLockOn(); }));
  // Toggles the lock back, undoing the press and release at the start of the test.
  desktop->sendVirtualKey(kVkCapital, false);
  desktop->sendVirtualKey(kVkCapital, true);
  desktop->flush();
}

TEST_P(SendCaseTest, KeysGoToTheNamedWindowNotTheActiveOne) {
  // Makes the other window active first, so that "q" in Typing Target shows that SEND chose its
  // window by name.
  runScript("ACTIVATE,Other Window", {});
  ScriptRun run = runScript("SEND,*Typing,q", {});
  EXPECT_EQ(typed(1), std::vector<std::string>{"q"});
  EXPECT_EQ(captionOf(openDesktop()->foreground()), "Typing Target");
}

TEST_P(SendCaseTest, SendToAMissingWindowTypesNothing) {
  ScriptRun run = runScript("SEND,No Such Window,abc\n#AFTER,1", {});
  EXPECT_EQ(run.var("AFTER"), "1");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(pressedKeys(keys_).empty());
}

INSTANTIATE_TEST_SUITE_P(Desktop, SendCaseTest, ::testing::Values(false, true), WindowManagerName);

}  // namespace
}  // namespace tarvex::test
