// A script walks through another program's dialog on a real X server: it
// starts the program, waits for its window, types into it, presses its
// default button by a key, waits for it to close and goes on, every step
// in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "desktop_fixture.h"

namespace tarvex::test {
namespace {

class ScriptDrivesProgramTest : public DesktopTest {};

TEST_P(ScriptDrivesProgramTest, StartsWaitsTypesAndWaitsForTheEnd) {
  const auto keys = testRoot_ / "wizard-keys.txt";
  const auto log = testRoot_ / "drive.log";
  const std::string script =
      "LOG," + log.string() + "\n" +
      "DEBUG\n"
      "START," XFIXTURE_PATH ",--keys \"" + keys.string() + "\" --close-on Return \"Setup Wizard|WizardClass\"\n"
      "WAIT,Setup Wizard,100\n"
      "ONERROR,FAIL\n"
      "SEND,Setup Wizard,John{TAB}Doe{RETURN}\n"
      "WHILE,*Wizard,100\n"
      "ONERROR,FAIL\n"
      "#R,done\n"
      "EXIT\n"
      ":FAIL\n"
      "#R,fail\n";
  ScriptRun run = runScript(script, {true, nullptr});
  EXPECT_EQ(run.var("R"), "done");
  std::vector<std::string> typed = pressedKeys(keys, "Setup Wizard");
  std::erase_if(typed, [](const std::string& key) { return key == "Shift_L"; });
  EXPECT_EQ(typed, (std::vector<std::string>{"J", "o", "h", "n", "Tab", "D", "o", "e", "Return"}));

  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* step : {"WAIT,Setup Wizard,100", "   Cmd = WAIT", "SEND,Setup Wizard,John{TAB}Doe{RETURN}",
                           "   Cmd = SEND", "WHILE,*Wizard,100", " Completed in "})
    EXPECT_NE(text.find(step), std::string::npos) << step;
}

INSTANTIATE_TEST_SUITE_P(Desktop, ScriptDrivesProgramTest, ::testing::Values(false, true), WindowManagerName);

}  // namespace
}  // namespace tarvex::test
