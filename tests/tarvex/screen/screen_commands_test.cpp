// MSG_START, MSG_STOP, GRADIENT and PICTURE from scripts: the screen state
// they leave, their failures (which leave the state as it was), the banner
// timer, and the placement with a display's measures.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "screen_fixture.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

using screen::MainWindowState;
using screen::Point;
using screen::ScreenPosition;

// A case is a script fragment, the errors it must report and a look at the final state. The test
// body adds the lines before and after the fragment, so a script here needs no line break at
// either end.
struct ScreenCase {
  std::string name;
  std::string script;
  // The fatal errors reported in test mode; "<APP>" stands for the
  // program's folder and a backslash.
  std::vector<std::string> log;
  // Gets the form after the run has ended, so it sees only the final state and not the steps
  // between. It may be left empty when the log says enough.
  std::function<void(const TF_Tarvex&)> check;
  // Without a display nothing is measured: the banner's origin and the picture's size and position
  // stay unset. Cases that check pixels must set this to true.
  bool display = false;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages; otherwise it would dump the bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ScreenCaseTest : public ScreenScriptTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenCaseTest, LeavesTheScreenAsExpected) {
  const ScreenCase& c = GetParam();
  // INTERNAL_TESTS makes a fatal error go to the log and lets the run go on, so one body serves
  // both good and failing scripts. The last line sets AFTER to prove that the script got past the
  // fragment. A fragment that jumps must therefore land on a label before its own end, as
  // ClearsErrorFlag does with SKIP.
  ScriptRun run = runScreen("INTERNAL_TESTS\n" + c.script + "\n#AFTER,1", c.display);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> expected = c.log;
  // The folder is known only when the fixture runs, so the table holds a marker of 5 characters
  // that is replaced here. Only the first marker in a line is replaced; a message that names two
  // files would need a loop.
  for (std::string& line : expected)
    if (const auto at = line.find("<APP>"); at != std::string::npos) line.replace(at, 5, appDir_.string() + "\\");
  EXPECT_EQ(run.log(), expected);
  EXPECT_EQ(run.var("AFTER"), "1");
  if (c.check) c.check(*run.form);
}

// Shared by the three suites. GoogleTest needs names made of letters, digits and underscores,
// unique within a suite; OneParameter can appear in two of them because the suite's prefix tells
// them apart.
std::string caseName(const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; }

const std::vector<std::string> kNoErrors;
// Builds a log of exactly one entry, so a case using it also fails when the command reports a
// second error.
std::vector<std::string> fatal(const std::string& text) { return {"FATAL ERROR " + text}; }

// The screen as FormShow leaves it: nothing a failed command may change.
void expectUntouched(const TF_Tarvex& form) {
  // The main window is compared with a fixed value and the other fields with a default-constructed
  // state. The banner's position and origin are not compared, and a field added to the state is
  // covered only once it gets a line here.
  const screen::ScreenState fresh;
  EXPECT_EQ(form.Screen.mainWindow, MainWindowState::Minimised);
  EXPECT_EQ(form.Screen.windowColour, fresh.windowColour);
  EXPECT_EQ(form.Screen.banner.lines, fresh.banner.lines);
  EXPECT_EQ(form.Screen.banner.font, fresh.banner.font);
  EXPECT_EQ(form.Screen.banner.textColour, fresh.banner.textColour);
  EXPECT_EQ(form.Screen.banner.backColour, fresh.banner.backColour);
  EXPECT_EQ(form.Screen.gradientTop, fresh.gradientTop);
  EXPECT_EQ(form.Screen.gradientBottom, fresh.gradientBottom);
  EXPECT_FALSE(form.Screen.picture.shown);
}

// --- MSG_START and MSG_STOP ------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Banner, ScreenCaseTest,
    ::testing::Values(
        ScreenCase{"TwoLinesAtBottomRight", "MSG_START,24,clNavy,clWhite,Installing,Please wait,BOTTOMRIGHT", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // The last parameter is a position word, so it is taken off the text: two
                     // lines remain, not three. The back colour is used twice, for the banner and
                     // for the whole window.
                     const auto& s = f.Screen;
                     EXPECT_EQ(s.mainWindow, MainWindowState::Maximised);
                     EXPECT_EQ(s.windowColour, screen::clNavy);
                     EXPECT_EQ(s.banner.backColour, screen::clNavy);
                     EXPECT_EQ(s.banner.textColour, screen::clWhite);
                     EXPECT_EQ(s.banner.font.size, 24);
                     EXPECT_EQ(s.banner.lines, (StringList{"Installing", "Please wait"}));
                     EXPECT_EQ(s.banner.position, ScreenPosition::BottomRight);
                     EXPECT_FALSE(s.banner.origin);  // no display: nothing measured
                   }},
        ScreenCase{"PlacedFivePixelsFromTheCorner", "MSG_START,24,clNavy,clWhite,Installing,Please wait,BOTTOMRIGHT",
                   kNoErrors,
                   [](const TF_Tarvex& f) {
                     // "Please wait": 11 characters of 12 pixels; lines of 32.
                     EXPECT_EQ(f.Screen.banner.lineHeight, 32);
                     // x = 1024 - 132 - 5 = 887 and y = 768 - 64 - 5 = 699. The widest line sets
                     // the block's width, and the two lines of 32 its height.
                     EXPECT_EQ(f.Screen.banner.origin, (Point{1024 - 132 - 5, 768 - 64 - 5}));
                     const auto draws = f.Screen.bannerLineDraws();
                     ASSERT_EQ(draws.size(), 2u);
                     // Both lines start at the block's left edge, and each line is one line height
                     // below the one before: 699 + 32 = 731.
                     EXPECT_EQ(draws[1].at, (Point{887, 699 + 32}));
                     EXPECT_EQ(*draws[1].text, "Please wait");
                   },
                   true},
        ScreenCase{"BottomLeftBannerStartsAtFive", "MSG_START,30,clBlack,clRed,Hello,bottomleft", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // The word is in lower case in the script, so this also covers the command's
                     // upper-casing before the lookup.
                     EXPECT_EQ(f.Screen.banner.position, ScreenPosition::BottomLeft);
                     // A banner keeps 5 pixels from the left edge at BOTTOMLEFT, where a picture
                     // is flush at 0. Size 30 gives a line of 40 pixels, so y = 768 - 40 - 5 =
                     // 723.
                     EXPECT_EQ(f.Screen.banner.origin, (Point{5, 768 - 40 - 5}));
                   },
                   true},
        ScreenCase{"LastTextLineIsCentredAndShown", "MSG_START,24,clNavy,clWhite,One,Two", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // "Two" is no position word, so it stays in the text and the position falls
                     // back to Center. The block is 3 characters of 12 pixels wide and two lines
                     // of 32 high, which puts it at (494, 352).
                     EXPECT_EQ(f.Screen.banner.position, ScreenPosition::Center);
                     EXPECT_EQ(f.Screen.banner.lines, (StringList{"One", "Two"}));
                     EXPECT_EQ(f.Screen.banner.origin, (Point{(1024 - 36) / 2, (768 - 64) / 2}));
                   },
                   true},
        ScreenCase{"FourParametersWithPositionHaveNoLine", "MSG_START,24,clNavy,clWhite,TOPLEFT", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // The position word is looked for even when it is the only parameter after
                     // the colours, which leaves a banner with no text. It is still a valid banner
                     // and still gets an origin.
                     EXPECT_TRUE(f.Screen.banner.lines.empty());
                     EXPECT_EQ(f.Screen.banner.position, ScreenPosition::TopLeft);
                     EXPECT_EQ(f.Screen.banner.origin, (Point{5, 5}));
                   },
                   true},
        ScreenCase{"FourParametersWithoutPositionHaveOneLine", "MSG_START,24,clNavy,clWhite,Wait", kNoErrors,
                   [](const TF_Tarvex& f) { EXPECT_EQ(f.Screen.banner.lines, StringList{"Wait"}); }},
        ScreenCase{"LinesHaveFolderIdsExpanded", "MSG_START,24,clNavy,clWhite,Files in idDesktop,CENTER", kNoErrors,
                   [](const TF_Tarvex& f) {
                     ASSERT_EQ(f.Screen.banner.lines.size(), 1u);
                     // The folder's path depends on the machine, so the expected text comes from
                     // the form's own expansion. The check after it is needed because an expansion
                     // that did nothing would satisfy this one.
                     EXPECT_EQ(f.Screen.banner.lines[0], f.ExpandFolderIds("Files in idDesktop"));
                     EXPECT_EQ(f.Screen.banner.lines[0].find("idDesktop"), std::string::npos);
                   }},
        ScreenCase{"ColourVariablesAndNumbers", "MSG_START,$18,#CL_TEAL,$0000FF,x", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // A number with $ is hexadecimal: $18 is 1 * 16 + 8 = 24. In colours the low
                     // byte is red, so $0000FF equals clRed and $FF0000 equals clBlue.
                     EXPECT_EQ(f.Screen.banner.font.size, 24);
                     EXPECT_EQ(f.Screen.windowColour, screen::clTeal);
                     EXPECT_EQ(f.Screen.banner.textColour, screen::clRed);
                   }},
        ScreenCase{"GradientKeepsTheWindowColour", "GRADIENT,clBlue,clBlack\nMSG_START,24,clNavy,clWhite,x", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // While a gradient is set, MSG_START leaves the window colour alone and
                     // stores its back colour only in the banner.
                     EXPECT_EQ(f.Screen.windowColour, screen::clSilver);
                     EXPECT_EQ(f.Screen.banner.backColour, screen::clNavy);
                   }},
        ScreenCase{"SecondStartReplacesTheBanner", "MSG_START,24,clNavy,clWhite,a,b\nMSG_START,12,clRed,clBlack,c",
                   kNoErrors,
                   [](const TF_Tarvex& f) {
                     // The second start replaces the lines instead of adding to them, and with no
                     // gradient set the window takes the new back colour too.
                     EXPECT_EQ(f.Screen.banner.lines, StringList{"c"});
                     EXPECT_EQ(f.Screen.banner.font.size, 12);
                     EXPECT_EQ(f.Screen.windowColour, screen::clRed);
                   }},
        ScreenCase{"StopMinimisesAndKeepsTheBanner", "MSG_START,24,clNavy,clWhite,a\nMSG_STOP", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // MSG_STOP changes the window's state but clears neither the text nor the
                     // colours, so code that asks whether a banner is showing cannot go by its
                     // lines.
                     EXPECT_EQ(f.Screen.mainWindow, MainWindowState::Minimised);
                     EXPECT_EQ(f.Screen.banner.lines, StringList{"a"});
                     EXPECT_EQ(f.Screen.windowColour, screen::clNavy);
                   }},
        ScreenCase{"ThreeParameters", "MSG_START,24,clNavy,x", fatal("Incorrect number of params for MSG_START"),
                   expectUntouched},
        ScreenCase{"SizeNotANumber", "MSG_START,big,clNavy,clWhite,x", fatal("MSG_START"), expectUntouched},
        ScreenCase{"SizeAFraction", "MSG_START,12.5,clNavy,clWhite,x", fatal("MSG_START"), expectUntouched},
        ScreenCase{"BackColourUnknown", "MSG_START,24,clNavi,clWhite,x", fatal("MSG_START"), expectUntouched},
        ScreenCase{"TextColourUnknown", "MSG_START,24,clNavy,white,x", fatal("MSG_START"), expectUntouched},
        ScreenCase{"StopWithAParameter", "MSG_STOP,now", fatal("Incorrect number of params for MSG_STOP"),
                   expectUntouched}),
    caseName);

// --- GRADIENT -------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Gradient, ScreenCaseTest,
    ::testing::Values(ScreenCase{"TopAndBottom", "GRADIENT,clBlue,clBlack", kNoErrors,
                                 [](const TF_Tarvex& f) {
                                   EXPECT_EQ(f.Screen.gradientTop, screen::clBlue);
                                   EXPECT_EQ(f.Screen.gradientBottom, screen::clBlack);
                                   // A gradient exists only while its two colours differ. There is
                                   // no command to remove it: scripts give the same colour twice,
                                   // as the next case does with $FF0000 and clblue, which are one
                                   // colour written in two ways.
                                   EXPECT_TRUE(f.Screen.hasGradient());
                                 }},
                      ScreenCase{"EqualColoursSwitchItOff", "GRADIENT,clBlue,clBlack\nGRADIENT,$FF0000,clblue",
                                 kNoErrors, [](const TF_Tarvex& f) { EXPECT_FALSE(f.Screen.hasGradient()); }},
                      ScreenCase{"OneParameter", "GRADIENT,clBlue", fatal("Incorrect number of params for GRADIENT"),
                                 expectUntouched},
                      ScreenCase{"BadTopLeavesTheOldGradient", "GRADIENT,clBlue,clBlack\nGRADIENT,blue,clRed",
                                 fatal("GRADIENT"),
                                 [](const TF_Tarvex& f) {
                                   // The second command has a good bottom colour and a bad top
                                   // one, and neither is stored. The next case has them the other
                                   // way round. Both colours must be read before either is
                                   // assigned, or a failure would leave half a gradient.
                                   EXPECT_EQ(f.Screen.gradientTop, screen::clBlue);
                                   EXPECT_EQ(f.Screen.gradientBottom, screen::clBlack);
                                 }},
                      ScreenCase{"BadBottomLeavesTheOldGradient", "GRADIENT,clBlue,clBlack\nGRADIENT,clRed,$xyz",
                                 fatal("GRADIENT"),
                                 [](const TF_Tarvex& f) { EXPECT_EQ(f.Screen.gradientTop, screen::clBlue); }}),
    caseName);

// --- PICTURE --------------------------------------------------------------------
const std::string kLogo = "logo.bmp";

INSTANTIATE_TEST_SUITE_P(
    Picture, ScreenCaseTest,
    ::testing::Values(
        ScreenCase{"ShownWithoutADisplay", "PICTURE,#APPDIR\\" + kLogo + ",CENTER", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // With no display the picture still counts as shown, with its format and file
                     // recorded, but nothing has measured it, so size and position hold no value.
                     const auto& p = f.Screen.picture;
                     EXPECT_TRUE(p.shown);
                     EXPECT_EQ(p.format, screen::PictureFormat::Bitmap);
                     EXPECT_EQ(p.hostFile.filename(), kLogo);
                     EXPECT_FALSE(p.size);
                     EXPECT_FALSE(p.position);
                   }},
        ScreenCase{"BottomLeftIsFlushLeft", "PICTURE,#APPDIR\\" + kLogo + ",BottomLeft", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // The size comes from the picture file. y = 768 - 32 - 5 = 731 keeps the
                     // usual gap at the bottom, while x is 0. The next case centres the same
                     // picture at (1024 - 64) / 2 = 480 and (768 - 32) / 2 = 368.
                     EXPECT_EQ(f.Screen.picture.size, (screen::Size{64, 32}));
                     EXPECT_EQ(f.Screen.picture.position, (Point{0, 768 - 32 - 5}));
                   },
                   true},
        ScreenCase{"AnyOtherWordCentres", "PICTURE,#APPDIR\\" + kLogo + ",middle", kNoErrors,
                   [](const TF_Tarvex& f) { EXPECT_EQ(f.Screen.picture.position, (Point{480, 368})); }, true},
        ScreenCase{"EmptyNameHides", "PICTURE,#APPDIR\\" + kLogo + ",CENTER\nPICTURE,,CENTER", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // An empty name only turns the picture off. The file stays recorded, so shown
                     // is the field to test, not whether hostFile is set.
                     EXPECT_FALSE(f.Screen.picture.shown);
                     EXPECT_EQ(f.Screen.picture.hostFile.filename(), kLogo);
                   }},
        ScreenCase{"ExtensionInAnyCase", "PICTURE,#APPDIR\\PHOTO.JPEG,TOPLEFT", kNoErrors,
                   [](const TF_Tarvex& f) {
                     // The format is chosen from the extension without regard to case.
                     EXPECT_TRUE(f.Screen.picture.shown);
                     EXPECT_EQ(f.Screen.picture.format, screen::PictureFormat::Jpeg);
                   }},
        ScreenCase{"ClearsErrorFlag", "FINDSTRING,abc,x\nPICTURE,,CENTER\nONERROR,SKIP\n#CLEARED,1\n:SKIP",
                   kNoErrors, [](const TF_Tarvex& f) { EXPECT_EQ(f.Variables.find("CLEARED") >= 0, true); }},
        ScreenCase{"MissingFile", "PICTURE,#APPDIR\\none.bmp,CENTER",
                   fatal("PICTURE: picture file '<APP>none.bmp' not found"), expectUntouched},
        ScreenCase{"UnknownExtension", "PICTURE,#APPDIR\\anim.gif,CENTER",
                   fatal("PICTURE: '<APP>anim.gif' is not a picture file (.bmp, .ico, .jpg, .jpeg, .wmf or .emf)"),
                   expectUntouched},
        ScreenCase{"NoExtension", "PICTURE,#APPDIR\\logo,CENTER",
                   fatal("PICTURE: '<APP>logo' is not a picture file (.bmp, .ico, .jpg, .jpeg, .wmf or .emf)"),
                   expectUntouched},
        ScreenCase{"UnreadablePicture", "PICTURE,#APPDIR\\broken.bmp,CENTER",
                   fatal("PICTURE: '<APP>broken.bmp' cannot be read as a picture"), expectUntouched, true},
        ScreenCase{"FailureKeepsTheShownPicture", "PICTURE,#APPDIR\\" + kLogo + ",CENTER\nPICTURE,#APPDIR\\none.ico,CENTER",
                   fatal("PICTURE: picture file '<APP>none.ico' not found"),
                   [](const TF_Tarvex& f) {
                     // The new file must pass its checks before the old picture is touched;
                     // otherwise a mistyped name would blank the screen.
                     EXPECT_TRUE(f.Screen.picture.shown);
                     EXPECT_EQ(f.Screen.picture.hostFile.filename(), kLogo);
                   }},
        ScreenCase{"OneParameter", "PICTURE,x.bmp", fatal("Incorrect number of params for PICTURE"), expectUntouched}),
    caseName);

class PictureFilesTest : public ScreenScriptTest {};

TEST_F(PictureFilesTest, FailureWithoutHandlerStopsTheRun) {
  // There is no INTERNAL_TESTS line here, so the error takes its normal course: a box for the
  // person, exit status 1, and no further lines run.
  ScriptRun run = runScreen("PICTURE,#APPDIR\\none.bmp,CENTER\n#AFTER,1");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.var("AFTER"));
  ASSERT_EQ(run.ui->boxes.size(), 1u);
  // Only the start of the message is searched for, because the rest holds the path of the test's
  // folder.
  EXPECT_NE(run.ui->boxes[0].find("FATAL ERROR PICTURE: picture file"), std::string::npos);
}

// --- the banner timer ---------------------------------------------------------------
class BannerTimerTest : public ScreenScriptTest {};

TEST_F(BannerTimerTest, RunsFromStartToStopAndTicksTheBrush) {
  // The run is prepared first and finished later so that the hook is in place before the first
  // tick. The second DELAY gives a timer that was left running a full second to show itself.
  ScriptRun run = prepareScreen("MSG_START,24,clNavy,clWhite,a\nDELAY,10\nMSG_STOP\nDELAY,10", false);
  std::uint64_t ticksAtStop = 0;
  // Stores the count as seen from inside the hook, so the last value kept belongs to the last
  // tick. The lambda refers to run, which must stay alive until finish returns.
  run.form->OnWarningTick = [&] { ticksAtStop = run.form->Screen.bannerTicks; };
  finish(run);
  const auto& s = run.form->Screen;
  // MSG_START at 50 ms, DELAY from 100 ms for 1 s, MSG_STOP at 1150 ms: the
  // timer, enabled at 50 ms, ticked every 80 ms up to then.
  EXPECT_EQ(s.bannerTicks, (1150u - 50u) / 80u);
  // The drawing hook ran on every tick, and none came after MSG_STOP.
  EXPECT_EQ(ticksAtStop, s.bannerTicks);
  EXPECT_TRUE(s.banner.brushOpaque);
  EXPECT_EQ(s.banner.brushColour, screen::clNavy);
  EXPECT_EQ(s.banner.fontColour, screen::clWhite);
}

TEST_F(BannerTimerTest, BrushStaysTransparentOverAGradient) {
  // The equal colours in the second GRADIENT switch the gradient off halfway. Each DELAY,5 is half
  // a second, long enough for several ticks of 80 ms, and the brush changes only on a tick.
  ScriptRun run = runScreen("GRADIENT,clBlue,clBlack\nMSG_START,24,clNavy,clWhite,a\nDELAY,5\n"
                            "GRADIENT,clRed,clRed\nMSG_START,24,clGreen,clWhite,a\nDELAY,5");
  // Transparent while the gradient was there; opaque in the back colour
  // from the first tick without it.
  EXPECT_TRUE(run.form->Screen.banner.brushOpaque);
  // Green comes from the second banner, so the brush follows the current back colour and not the
  // one of the first start.
  EXPECT_EQ(run.form->Screen.banner.brushColour, screen::clGreen);

  // The first run can show only its final state, so the transparent half needs a run that ends
  // with the gradient still there.
  ScriptRun over = runScreen("GRADIENT,clBlue,clBlack\nMSG_START,24,clNavy,clWhite,a\nDELAY,5");
  // Without this check the next one would prove little, since a timer that never ticked could also
  // leave the brush as it was.
  EXPECT_GT(over.form->Screen.bannerTicks, 0u);
  EXPECT_FALSE(over.form->Screen.banner.brushOpaque);
  EXPECT_EQ(over.form->Screen.banner.fontColour, screen::clWhite);
}

// The timer is stopped before the parameters are counted, so a faulty MSG_STOP does half its work:
// the ticks end, but the window stays maximised.
TEST_F(BannerTimerTest, StopWithAWrongCountStillStopsTheBanner) {
  ScriptRun run = runScreen("INTERNAL_TESTS\nMSG_START,24,clNavy,clWhite,a\nMSG_STOP,x\nDELAY,10");
  EXPECT_EQ(run.log(), StringList{"FATAL ERROR Incorrect number of params for MSG_STOP"});
  // MSG_START runs at 100 ms and MSG_STOP at 150 ms, which is less than one tick of 80 ms. A timer
  // still running would have ticked about a dozen times during the DELAY of one second.
  EXPECT_EQ(run.form->Screen.bannerTicks, 0u);
  EXPECT_EQ(run.form->Screen.mainWindow, MainWindowState::Maximised);
}

// The script has no screen command at all, so the minimised window comes from starting the program
// and not from MSG_STOP. The failure cases above count on this starting state.
TEST_F(BannerTimerTest, MainWindowMinimisedOnceTheScriptIsLoaded) {
  ScriptRun run = runScreen("#A,1");
  EXPECT_EQ(run.form->Screen.mainWindow, MainWindowState::Minimised);
  EXPECT_EQ(run.form->Screen.bannerTicks, 0u);
}

}  // namespace
}  // namespace tarvex::test
