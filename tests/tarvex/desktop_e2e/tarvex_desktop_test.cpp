// tarvex with windows on a real X server: a private Xvfb per test, with and
// without a window manager. The windows are found from outside by their
// classes and captions, as a script of another program or xdotool finds
// them, and answered with real key presses (XTest).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "temp_dir.h"
#include "x_display.h"
#include "x_probe.h"

namespace {

namespace fs = std::filesystem;
using tarvex::test::ChildProcess;
using tarvex::test::XProbe;

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The answer a script saw, written by the script itself: "yes" or "no".
constexpr const char* kAskScript =
    "OUT_FILE,C:\\answer.txt\n"
    "MSG_USER_WAIT,Continue?,SECONDS\n"
    "ONGOOD,YES\n"
    "OUT_ADD,no\n"
    "GOTO,DONE\n"
    ":YES\n"
    "OUT_ADD,yes\n"
    ":DONE\n"
    "OUT_SAVE\n";

class TarvexDesktopTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    display_ = std::make_unique<halvane::test::XDisplay>(halvane::test::XDisplay::Options{1024, 768, GetParam()});
    ChildProcess init(WINSYS_PROGRAM, {"init", machine().string(), "--os", "w2k"});
    ASSERT_EQ(init.finish(), 0) << init.output;
  }

  fs::path machine() const { return temp_.path() / "m"; }
  fs::path answerFile() const { return machine() / "drives" / "C" / "answer.txt"; }

  std::string script(const std::string& name, std::string text) {
    const fs::path file = temp_.path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

  std::string askScript(int seconds) {
    std::string text = kAskScript;
    text.replace(text.find("SECONDS"), 7, std::to_string(seconds));
    return script("ask.scr", text);
  }

  std::vector<std::string> args(std::vector<std::string> more) {
    std::vector<std::string> all{"--machine", machine().string()};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  halvane::test::TempDir temp_{"tvx-x"};
  std::unique_ptr<halvane::test::XDisplay> display_;
};

struct KeyCase {
  const char* name;
  KeySym key;
  const char* answer;
};


TEST_P(TarvexDesktopTest, PromptIsFoundByItsClassAndAnsweredByEnterOrEscape) {
  for (const KeyCase& key : {KeyCase{"Enter", XK_Return, "yes"}, KeyCase{"Escape", XK_Escape, "no"}}) {
    SCOPED_TRACE(key.name);
    fs::remove(answerFile());
    ChildProcess run(TARVEX_PROGRAM, args({askScript(60)}));
    XProbe probe;
    ASSERT_TRUE(probe.open());
    const auto prompt = probe.waitForClass("TF_WaitForUser");
    ASSERT_TRUE(prompt) << run.output;
    EXPECT_EQ(probe.caption(*prompt), "Tarvex");
    // The main window is there too (minimised: no MSG_START), under its own
    // class and caption.
    const auto main = probe.windowsOfClass("TF_Tarvex", false);
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(probe.caption(main.front()), "Tarvex V2.1");
    probe.pressKey(*prompt, key.key);
    EXPECT_EQ(run.finish(), 0) << run.output;
    EXPECT_EQ(readFile(answerFile()), std::string(key.answer) + "\r\n");
  }
}

// One script drives another's window, as installations walk through setup
// programs: a headless tarvex waits for the prompt by its caption, brings it
// to the front and presses Enter; the asking script takes that as Yes.
TEST_P(TarvexDesktopTest, AScriptAnswersThePromptOfAnother) {
  ChildProcess asker(TARVEX_PROGRAM, args({askScript(20)}));
  XProbe probe;
  ASSERT_TRUE(probe.open());
  ASSERT_TRUE(probe.waitForClass("TF_WaitForUser")) << asker.output;
  const std::string driverScript = script("driver.scr",
                                          "LOG,C:\\driver.log\n"
                                          "WAIT,Tarvex,100\n"
                                          "ONERROR,LOST\n"
                                          "SEND,Tarvex,{RETURN}\n"
                                          "EXIT\n"
                                          ":LOST\n"
                                          "GOTO,NOWHERE\n");
  ChildProcess driver(TARVEX_PROGRAM, args({"--headless", driverScript}));
  EXPECT_EQ(driver.finish(), 0) << driver.output << readFile(machine() / "drives" / "C" / "driver.log");
  EXPECT_EQ(asker.finish(), 0) << asker.output;
  EXPECT_EQ(readFile(answerFile()), "yes\r\n");
}

TEST_P(TarvexDesktopTest, UnansweredPromptIsNoOnTheVirtualClock) {
  ChildProcess run(TARVEX_PROGRAM, args({"--virtual-time", askScript(3)}));
  EXPECT_EQ(run.finish(), 0) << run.output;
  EXPECT_EQ(readFile(answerFile()), "no\r\n");
  EXPECT_NE(run.output.find("(timed out)"), std::string::npos) << run.output;
}

TEST_P(TarvexDesktopTest, AnswersFileAnswersTheWindowsAtOnce) {
  const std::string answers = script("answers.txt", "yes\nok\n");
  ChildProcess run(TARVEX_PROGRAM, args({"--answers", answers, askScript(60)}));
  EXPECT_EQ(run.finish(), 0) << run.output;
  EXPECT_EQ(readFile(answerFile()), "yes\r\n");
  // The fatal error's box too: the run ends without waiting for a person.
  ChildProcess fatal(TARVEX_PROGRAM, args({"--answers", answers, script("fatal.scr", "GOTO,NOWHERE\n")}));
  EXPECT_EQ(fatal.finish(), 1) << fatal.output;
  EXPECT_NE(fatal.output.find("label not found"), std::string::npos) << fatal.output;
}

TEST_P(TarvexDesktopTest, TimedMessageWindowIsFoundAndASignalClosesTheRun) {
  ChildProcess run(TARVEX_PROGRAM,
                   args({script("wait.scr", "LOG,C:\\wait.log\nMSG_WAIT,clYellow,TXT,Copying files,60,CENTER\n")}));
  XProbe probe;
  ASSERT_TRUE(probe.open());
  const auto message = probe.waitForClass("TF_MSG");
  ASSERT_TRUE(message) << run.output;
  run.signal(SIGTERM);
  EXPECT_EQ(run.finish(), 128 + SIGTERM) << run.output;
  // Closed as closing the window closes it: the log is written.
  EXPECT_NE(readFile(machine() / "drives" / "C" / "wait.log").find("MSG_WAIT"), std::string::npos);
}

TEST_P(TarvexDesktopTest, HeadlessWithADisplayShowsNoWindowOfItsOwn) {
  // Without a terminal the prompt takes its default and lasts its three
  // seconds; meanwhile no window of tarvex's shows.
  ChildProcess run(TARVEX_PROGRAM, args({"--headless", askScript(2)}));
  XProbe probe;
  ASSERT_TRUE(probe.open());
  EXPECT_FALSE(probe.waitForClass("TF_Tarvex", std::chrono::seconds(1)));
  EXPECT_TRUE(probe.windowsOfClass("TF_Tarvex", false).empty());
  EXPECT_EQ(run.finish(), 0) << run.output;
  EXPECT_NE(run.output.find("== Tarvex =="), std::string::npos) << run.output;
  EXPECT_EQ(readFile(answerFile()), "no\r\n");
}

// Without windows the program never loads the window toolkit: the dynamic
// loader's own record of what it loaded says so.
TEST(TarvexWithoutWindows, HeadlessRunNeverLoadsQt) {
  halvane::test::TempDir temp("tvx-nq");
  ChildProcess init(WINSYS_PROGRAM, {"init", (temp.path() / "m").string()});
  ASSERT_EQ(init.finish(), 0) << init.output;
  const fs::path script = temp.path() / "exit.scr";
  std::ofstream(script) << "#A,1\nEXIT\n";
  for (const bool displaySet : {false, true}) {
    SCOPED_TRACE(displaySet ? "DISPLAY set, --headless" : "no DISPLAY");
    if (displaySet)
      ::setenv("DISPLAY", ":0", 1);
    else
      ::unsetenv("DISPLAY");
    ::setenv("LD_DEBUG", "libs", 1);
    std::vector<std::string> arguments{"--machine", (temp.path() / "m").string(), "--virtual-time"};
    if (displaySet) arguments.push_back("--headless");
    arguments.push_back(script.string());
    ChildProcess run(TARVEX_PROGRAM, arguments);
    ::unsetenv("LD_DEBUG");
    const int status = run.finish();
    EXPECT_EQ(status, 0) << run.output;
    EXPECT_NE(run.output.find("calling init"), std::string::npos) << "the loader said nothing";
    EXPECT_EQ(run.output.find("libQt6"), std::string::npos) << run.output;
  }
  ::unsetenv("DISPLAY");
}

// A display that cannot be opened: the run goes on headless and says why.
TEST(TarvexWithoutWindows, DisplayThatCannotBeOpenedFallsBackToHeadless) {
  halvane::test::TempDir temp("tvx-nd");
  ChildProcess init(WINSYS_PROGRAM, {"init", (temp.path() / "m").string()});
  ASSERT_EQ(init.finish(), 0) << init.output;
  const fs::path script = temp.path() / "box.scr";
  std::ofstream(script) << "MSGBOX,Hello\n";
  ::setenv("DISPLAY", ":9999", 1);
  ChildProcess run(TARVEX_PROGRAM, {"--machine", (temp.path() / "m").string(), script.string()});
  ::unsetenv("DISPLAY");
  EXPECT_EQ(run.finish(), 0) << run.output;
  EXPECT_NE(run.output.find("tarvex: no windows (cannot open the display ':9999')"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("== Tarvex ==\nHello"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Desktops, TarvexDesktopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WindowManager" : "BareServer"; });

}  // namespace
