// The windowed host on a private X server: a program without windows of its
// own asks through the process's host, its dialog is found from outside by
// its caption and answered with real key presses; the same program without
// a display, or with an answers file, stays on the terminal. A setup
// library's box run by rundll32 shows as a window too.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "x_display.h"
#include "x_probe.h"

namespace {

namespace fs = std::filesystem;
using tarvex::test::ChildProcess;

// The first shown window whose caption is `caption`, looked for until the
// bound passes.
std::optional<Window> waitForCaption(Display* display, const std::string& caption) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<Window> pending{DefaultRootWindow(display)};
    while (!pending.empty()) {
      const Window window = pending.back();
      pending.pop_back();
      char* name = nullptr;
      XWindowAttributes attributes;
      if (::XFetchName(display, window, &name) && name && caption == name &&
          ::XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        ::XFree(name);
        return window;
      }
      if (name) ::XFree(name);
      Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (::XQueryTree(display, window, &root, &parent, &children, &count))
        for (unsigned i = 0; i < count; ++i) pending.push_back(children[i]);
      if (children) ::XFree(children);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Keys pressed one after the other into `window`: a letter or digit types
// itself; "Return" and "Escape" are those keys.
void press(tarvex::test::XProbe& probe, Window window, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) probe.pressKey(window, ::XStringToKeysym(key.c_str()));
}

struct DialogCase {
  const char* name;
  std::vector<std::string> arguments;  // the probe's, after what it asks
  std::vector<std::string> keys;       // none: nobody answers
  const char* answer;
};
void PrintTo(const DialogCase& dialog, std::ostream* out) { *out << dialog.name; }

class WindowedUiHostTest : public ::testing::TestWithParam<DialogCase> {
 protected:
  halvane::test::XDisplay display_;
};

TEST_P(WindowedUiHostTest, TheDialogIsFoundByItsCaptionAndAnsweredByKeys) {
  const DialogCase& dialog = GetParam();
  ::unsetenv("WINSYS_ANSWERS");
  ChildProcess probe(WINDOWED_UI_PROBE, dialog.arguments);
  tarvex::test::XProbe x;
  ASSERT_TRUE(x.open());
  const auto window = waitForCaption(x.display(), dialog.arguments.at(1));
  ASSERT_TRUE(window) << probe.output;
  press(x, *window, dialog.keys);
  EXPECT_EQ(probe.finish(), 0) << probe.output;
  EXPECT_NE(probe.output.find(std::string("answer: ") + dialog.answer + "\n"), std::string::npos) << probe.output;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, WindowedUiHostTest,
    ::testing::Values(
        DialogCase{"BoxConfirmedByEnter", {"box", "Setup", "Done.", "information"}, {"Return"}, "ok"},
        DialogCase{"StopBoxClosedByEscape", {"box", "Error", "It failed.", "stop"}, {"Escape"}, "ok"},
        DialogCase{"QuestionYesByEnter", {"ask", "Continue", "Go on?"}, {"Return"}, "yes"},
        DialogCase{"QuestionNoByEscape", {"ask", "Continue", "Go on?"}, {"Escape"}, "no"},
        DialogCase{"QuestionTimesOut", {"ask", "Continue", "Go on?", "400"}, {}, "timeout"},
        DialogCase{"ConfirmationYesByEnter", {"confirm", "Replace", "Replace it?"}, {"Return"}, "yes"},
        DialogCase{"PasswordTyped", {"password", "Enter Network Password", "Password for 10.0.0.1:"},
                   {"s", "3", "c", "r", "e", "t", "Return"}, "[s3cret]"},
        DialogCase{"PasswordCancelled", {"password", "Enter Network Password", "Password:"}, {"x", "Escape"},
                   "none"},
        DialogCase{"EmptyPasswordIsNoAnswer", {"password", "Enter Network Password", "Password:"}, {"Return"},
                   "none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowedUiHostChoice, WithADisplayTheProcessHostIsWindowedWithoutOneHeadless) {
  {
    halvane::test::XDisplay display;
    ChildProcess probe(WINDOWED_UI_PROBE, {"host"});
    EXPECT_EQ(probe.finish(), 0);
    EXPECT_EQ(probe.output, "windowed\n");
  }
  ::unsetenv("DISPLAY");
  ChildProcess probe(WINDOWED_UI_PROBE, {"host"});
  EXPECT_EQ(probe.finish(), 0);
  EXPECT_EQ(probe.output, "headless: no display ($DISPLAY is not set)\n");
}

TEST(WindowedUiHostChoice, ADisplayThatDoesNotOpenLeavesTheHeadlessHost) {
  ::setenv("DISPLAY", ":4711", 1);
  ChildProcess probe(WINDOWED_UI_PROBE, {"host"});
  EXPECT_EQ(probe.finish(), 0);
  EXPECT_EQ(probe.output, "headless: the display does not open\n");
  // The box is then the terminal's (no terminal: confirmed at once).
  ChildProcess box(WINDOWED_UI_PROBE, {"box", "Setup", "Done.", "none"});
  EXPECT_EQ(box.finish(), 0);
  EXPECT_NE(box.output.find("Done."), std::string::npos) << box.output;
  EXPECT_NE(box.output.find("answer: ok"), std::string::npos) << box.output;
  ::unsetenv("DISPLAY");
}

TEST(WindowedUiHostChoice, AnAnswersFileKeepsAnUnattendedRunOffTheScreen) {
  halvane::test::XDisplay display;
  halvane::test::TempDir dir("wui-answers");
  const fs::path answers = dir.path() / "answers.txt";
  std::ofstream(answers) << "no\n";
  ::setenv("WINSYS_ANSWERS", answers.c_str(), 1);
  ChildProcess probe(WINDOWED_UI_PROBE, {"ask", "Continue", "Go on?"});
  EXPECT_EQ(probe.finish(), 0);
  ::unsetenv("WINSYS_ANSWERS");
  // Answered from the file: the windowed host would have waited for a key.
  EXPECT_NE(probe.output.find("answer: no\n"), std::string::npos) << probe.output;
}

// An installer's rundll32 call of a setup export on a display: the box is a
// window with the caption, and the export returns once it is confirmed.
TEST(WindowedSetupBoxes, TheAppletsUninstallBoxIsAWindowUnderRundll32) {
  halvane::test::XDisplay display;
  halvane::test::TempDir dir("wui-setup");
  ChildProcess init(WINSYS_PROGRAM, {"init", (dir.path() / "m").string(), "--os", "w2k"});
  ASSERT_EQ(init.finish(), 0) << init.output;
  ::unsetenv("HALVANE_SETUP_ANSWERS");
  ChildProcess run(RUNDLL32_PROGRAM, {"--machine", (dir.path() / "m").string(), "priority.cpl,UninstInitialize"});
  tarvex::test::XProbe x;
  ASSERT_TRUE(x.open());
  const auto window = waitForCaption(x.display(), "Quelltide");
  ASSERT_TRUE(window) << run.output;
  x.pressKey(*window, XK_Return);
  EXPECT_EQ(run.finish(), 0) << run.output;
  // Nothing of the box went to the terminal.
  EXPECT_EQ(run.output.find("=="), std::string::npos) << run.output;
}

}  // namespace
