// MSGBOX, MSG_WAIT and MSG_USER_WAIT from scripts on the virtual clock: what
// the person is shown, how long each window lasts, the answers (from a
// recording host and from the terminal host's answers file), ErrorFlag, and
// the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <ostream>
#include <string>

#include "screen_fixture.h"
#include "winsys/ui_host.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

using winsys::Milliseconds;
using winsys::YesNoAnswer;

// The run's length on the virtual clock: each line starts one command
// interval (50 ms) after the previous one ended, and the run ends at the
// tick after the last line.
Milliseconds runTime(const ScriptRun& run) { return run.loop->now(); }
constexpr Milliseconds kOneLineRun{100};

class MessageTest : public ScreenScriptTest {};

// --- MSGBOX ---------------------------------------------------------------------

TEST_F(MessageTest, MsgBoxShowsEachLineExpandedAndEndedByCr) {
  ScriptRun run = runScreen("MSGBOX,Done,idDesktop\n#AFTER,1");
  const std::string desktop = run.form->ExpandFolderIds("idDesktop");
  ASSERT_NE(desktop, "idDesktop");
  EXPECT_EQ(run.ui->boxes, (std::vector<std::string>{"Tarvex|Done\r" + desktop + "\r"}));
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_EQ(run.status, 0);
}

TEST_F(MessageTest, MsgBoxNeedsALine) {
  ScriptRun run = runScreen("INTERNAL_TESTS\nMSGBOX\n#AFTER,1");
  EXPECT_EQ(run.log(), StringList{"FATAL ERROR Incorrect number of params for MSGBOX"});
  EXPECT_TRUE(run.ui->boxes.empty());
  EXPECT_EQ(run.var("AFTER"), "1");
}

// --- MSG_WAIT -------------------------------------------------------------------

struct WaitCase {
  std::string name;
  std::string line;
  std::vector<std::string> notices;  // "caption|text"; "<APP>" is the program's folder and a backslash
  Milliseconds windowTime;           // how long the window stayed
  std::vector<std::string> log;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class MsgWaitTest : public ScreenScriptTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(MsgWaitTest, ShowsForItsTime) {
  const WaitCase& c = GetParam();
  // FINDSTRING sets ErrorFlag first, so that clearing it shows.
  ScriptRun run = runScreen("INTERNAL_TESTS\nFINDSTRING,abc,x\n" + c.line);
  auto withApp = [this](std::vector<std::string> lines) {
    for (std::string& line : lines)
      if (const auto at = line.find("<APP>"); at != std::string::npos) line.replace(at, 5, appDir_.string() + "\\");
    return lines;
  };
  EXPECT_EQ(run.ui->notices, withApp(c.notices));
  EXPECT_EQ(run.log(), c.log);
  // Three lines of 50 ms and the end of the run, plus the window's time.
  EXPECT_EQ(runTime(run), Milliseconds(200) + c.windowTime);
  EXPECT_EQ(run.form->ErrorFlag, !c.log.empty());
  if (run.form->Screen.message) {
    EXPECT_FALSE(run.form->Screen.message->open);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MsgWaitTest,
    ::testing::Values(
        WaitCase{"TextForSecondsPlusOne", "MSG_WAIT,clYellow,TXT,Copying files,3,CENTER", {"Message|Copying files\r"},
                 Milliseconds(4000)},
        WaitCase{"SeveralLinesNotExpanded", "MSG_WAIT,clYellow,txt,a,idDesktop,c,2,TOPLEFT",
                 {"Message|a\ridDesktop\rc\r"}, Milliseconds(3000)},
        WaitCase{"ZeroSecondsIsOneSecond", "MSG_WAIT,$FFFFFF,TXT,x,0,CENTER", {"Message|x\r"}, Milliseconds(1000)},
        WaitCase{"NegativeSecondsCountAsZero", "MSG_WAIT,clWhite,TXT,x,-5,CENTER", {"Message|x\r"},
                 Milliseconds(1000)},
        WaitCase{"Picture", "MSG_WAIT,clWhite,PIC,#APPDIR\\logo.bmp,2,BOTTOMLEFT", {"Message|(picture) <APP>logo.bmp"},
                 Milliseconds(3000)},
        WaitCase{"PictureModeTakesSecondsFromTheFourth", "MSG_WAIT,clWhite,IMG,#APPDIR\\logo.bmp,1,x,CENTER",
                 {"Message|(picture) <APP>logo.bmp"}, Milliseconds(2000)},
        WaitCase{"MissingPictureShowsNothing", "MSG_WAIT,clWhite,PIC,#APPDIR\\none.bmp,5,CENTER", {},
                 Milliseconds(0)},
        WaitCase{"UnknownPictureFormatShowsNothing", "MSG_WAIT,clWhite,PIC,#APPDIR\\anim.gif,5,CENTER", {},
                 Milliseconds(0)},
        WaitCase{"SecondsNotANumber", "MSG_WAIT,clYellow,TXT,x,soon,CENTER", {}, Milliseconds(0),
                 {"FATAL ERROR MSG_WAIT"}},
        WaitCase{"PictureSecondsNotANumber", "MSG_WAIT,clYellow,PIC,#APPDIR\\logo.bmp,x,CENTER", {}, Milliseconds(0),
                 {"FATAL ERROR MSG_WAIT"}},
        WaitCase{"ColourUnknown", "MSG_WAIT,yellow,TXT,x,1,CENTER", {}, Milliseconds(0), {"FATAL ERROR MSG_WAIT"}},
        WaitCase{"FourParameters", "MSG_WAIT,clYellow,TXT,1,CENTER", {}, Milliseconds(0),
                 {"FATAL ERROR Incorrect number of params for MSG_WAIT"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MessageTest, MsgWaitPlacesItsWindowWithADisplay) {
  ScriptRun text = runScreen("MSG_WAIT,clYellow,TXT,Copying files,0,CENTER", true);
  ASSERT_TRUE(text.form->Screen.message);
  const auto& message = *text.form->Screen.message;
  EXPECT_EQ(message.colour, screen::clYellow);
  // The label: 13 characters of 6 pixels, one line of 16; plus the margins.
  const int width = 13 * 6 + 16, height = 16 + 6;
  EXPECT_EQ(message.frame, (screen::Rect{(1024 - width) / 2, (768 - height) / 2, (1024 - width) / 2 + width,
                                         (768 - height) / 2 + height}));

  ScriptRun picture = runScreen("MSG_WAIT,clWhite,PIC,#APPDIR\\logo.bmp,0,BOTTOMLEFT", true);
  ASSERT_TRUE(picture.form->Screen.message);
  EXPECT_EQ(picture.form->Screen.message->frame, (screen::Rect{0, 768 - 32 - 5, 64, 768 - 5}));

  // A picture the display cannot read shows nothing and does not wait.
  ScriptRun broken = runScreen("MSG_WAIT,clWhite,PIC,#APPDIR\\broken.bmp,5,CENTER", true);
  EXPECT_TRUE(broken.ui->notices.empty());
  EXPECT_EQ(runTime(broken), kOneLineRun);
}

TEST_F(MessageTest, BannerKeepsTickingWhileTheWindowWaits) {
  ScriptRun run = prepareScreen("MSG_START,24,clNavy,clWhite,a\nMSG_WAIT,clYellow,TXT,x,3,CENTER", false);
  std::uint64_t ticksWhileOpen = 0;
  run.form->OnWarningTick = [&] {
    if (run.form->Screen.message && run.form->Screen.message->open) ++ticksWhileOpen;
  };
  finish(run);
  EXPECT_EQ(ticksWhileOpen, 4000u / 80u);
}

TEST_F(MessageTest, WindowClosedByThePersonEndsTheWaitAndTheRunGoesOn) {
  ScriptRun run = prepareScreen("MSG_WAIT,clYellow,TXT,x,30,CENTER\n#AFTER,1", false);
  // The window's close comes 1.5 seconds into the wait, as a desktop's
  // event would.
  run.form->OnScreenChanged = [&] {
    if (!run.form->Screen.message || !run.form->Screen.message->open) return;
    auto timer = std::make_shared<winsys::EventLoop::TimerId>();
    *timer = run.loop->createTimer(Milliseconds(1500), [&run, timer] {
      run.loop->setEnabled(*timer, false);
      if (run.form->Screen.message && run.form->Screen.message->open) run.form->Screen.message->closedByUser = true;
    });
    run.loop->setEnabled(*timer, true);
  };
  finish(run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_LT(runTime(run), Milliseconds(2000));
  ASSERT_TRUE(run.form->Screen.message);
  EXPECT_FALSE(run.form->Screen.message->open);
}

// --- MSG_USER_WAIT --------------------------------------------------------------

TEST_F(MessageTest, PromptAsksTheLinesWithItsTimeLimit) {
  ScriptRun run = prepareScreen("MSG_USER_WAIT,Continue?,idDesktop,10", false);
  run.ui->yesNoAnswers = {YesNoAnswer::Yes};
  finish(run);
  EXPECT_EQ(run.ui->questions, std::vector<std::string>{"Tarvex|Continue?\ridDesktop\r"});
  ASSERT_EQ(run.ui->questionTimeouts.size(), 1u);
  EXPECT_EQ(run.ui->questionTimeouts[0], Milliseconds(11000));
  EXPECT_FALSE(run.form->ErrorFlag);
  EXPECT_EQ(runTime(run), kOneLineRun);
}

TEST_F(MessageTest, PromptFailures) {
  ScriptRun run = runScreen("INTERNAL_TESTS\nMSG_USER_WAIT,Continue?,ten\nMSG_USER_WAIT,10\n#AFTER,1");
  EXPECT_EQ(run.log(), (StringList{"FATAL ERROR MSG_USER_WAIT", "FATAL ERROR Incorrect number of params for MSG_USER_WAIT"}));
  EXPECT_TRUE(run.ui->questions.empty());
  EXPECT_EQ(run.var("AFTER"), "1");
}

// A closing program ends the prompt unanswered: the script sees No.
TEST_F(MessageTest, PromptClosedByTheProgramCountsAsNo) {
  ScriptRun run = prepareScreen("MSG_USER_WAIT,Continue?,10\nONERROR,NO\n#ANSWER,yes\nEXIT\n:NO\n#ANSWER,no", false);
  run.ui->yesNoAnswers = {YesNoAnswer::Closed};
  finish(run);
  EXPECT_EQ(run.var("ANSWER"), "no");
  EXPECT_EQ(runTime(run), Milliseconds(50 * 5));
}

// The terminal host with an answers file, as `tarvex --answers` runs.
struct AnswerCase {
  std::string name;
  std::deque<std::string> answers;
  std::string seconds;
  std::string expectedAnswer;  // what the script's ONERROR made of it
  Milliseconds promptTime;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnsweredPromptTest : public ScreenScriptTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnsweredPromptTest, AnswerSetsErrorFlagAndTime) {
  const AnswerCase& c = GetParam();
  const auto file = writeAppFile("prompt-" + c.name + ".scr", "MSG_USER_WAIT,Continue?,Really?," + c.seconds +
                                                                  "\nONERROR,NO\n#ANSWER,yes\nEXIT\n:NO\n#ANSWER,no");
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  auto loop = winsys::makeVirtualTimeLoop();
  auto ui = winsys::makeHeadlessUiHost(winsys::AnswerQueue(c.answers), nullptr, output);
  TF_Tarvex form(*activeMachine_, *loop, *ui, defaultStartup(file));
  EXPECT_EQ(form.Run(), 0);
  const int lines = c.expectedAnswer == "yes" ? 4 : 5;  // prompt, ONERROR, (jump,) assignment, EXIT
  EXPECT_EQ(loop->now(), Milliseconds(50 * lines) + c.promptTime);
  const int index = form.Variables.find("ANSWER");
  ASSERT_GE(index, 0);
  EXPECT_EQ(form.Variables.value(index), c.expectedAnswer);

  std::rewind(output);
  std::string shown(4096, '\0');
  shown.resize(std::fread(shown.data(), 1, shown.size(), output));
  std::fclose(output);
  EXPECT_EQ(shown.rfind("== Tarvex ==\nContinue?\nReally?\n\n", 0), 0u) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnsweredPromptTest,
    ::testing::Values(AnswerCase{"Yes", {"yes"}, "10", "yes", Milliseconds(0)},
                      AnswerCase{"No", {"no"}, "10", "no", Milliseconds(0)},
                      AnswerCase{"TimeoutAfterSecondsPlusOne", {"timeout"}, "10", "no", Milliseconds(11000)},
                      AnswerCase{"NoAnswerLeftTimesOut", {}, "10", "no", Milliseconds(11000)},
                      AnswerCase{"ZeroClosesAfterOneSecond", {}, "0", "no", Milliseconds(1000)},
                      AnswerCase{"NegativeCountsAsZero", {"timeout"}, "-3", "no", Milliseconds(1000)},
                      AnswerCase{"YesWithZeroSeconds", {"y"}, "0", "yes", Milliseconds(0)}),
    [](const auto& info) { return info.param.name; });

// A host that waited part of the prompt's time on the loop before its
// answer ran out: the prompt lasts its time once, not that part more.
class HalfWaitingUi : public RecordingUi {
 public:
  explicit HalfWaitingUi(winsys::EventLoop& loop) : loop_(loop) {}
  YesNoAnswer askYesNo(std::string_view, std::string_view, std::optional<Milliseconds> timeout) override {
    bool done = false;
    const auto timer = loop_.createTimer(*timeout / 2, [&] { done = true; });
    loop_.setEnabled(timer, true);
    loop_.runNested([&] { return done; });
    loop_.destroyTimer(timer);
    return YesNoAnswer::Timeout;
  }

 private:
  winsys::EventLoop& loop_;
};

TEST_F(MessageTest, TimeTheHostWaitedIsNotWaitedAgain) {
  const auto file = writeAppFile("half-wait.scr", "MSG_USER_WAIT,Continue?,3");
  auto loop = winsys::makeVirtualTimeLoop();
  HalfWaitingUi ui(*loop);
  TF_Tarvex form(*activeMachine_, *loop, ui, defaultStartup(file));
  EXPECT_EQ(form.Run(), 0);
  EXPECT_EQ(loop->now(), kOneLineRun + Milliseconds(4000));
  EXPECT_TRUE(form.ErrorFlag);
  ASSERT_TRUE(form.Screen.prompt);
  EXPECT_EQ(form.Screen.prompt->barPosition(), 3);
  EXPECT_FALSE(form.Screen.prompt->open);
}

}  // namespace
}  // namespace tarvex::test
