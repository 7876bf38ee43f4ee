// RunCommand and SystemErrorText, the helpers the setup library and the
// applet's install entry share.
#include <gtest/gtest.h>

#include <fstream>

#include "common/setup/run_command.h"
#include "common/setup/system_error_text.h"
#include "winsys/services.h"
#include "recording_boxes.h"
#include "scoped_cwd.h"
#include "temp_dir.h"
#include "test_machine.h"

namespace {

using halvane::setup::BoxIcon;
using halvane::setup::MessageBoxRequest;

// Runs command lines on a machine and checks three things: that the call waits for the program's
// end, where it looks for the program, and what the user sees when it cannot be started. Boxes go
// into a recorder, so a test can demand either none or an exact list. The second fixture covers
// the error texts and catches the debug lines that are written along with them.
class RunCommandTest : public ::testing::Test {
 protected:
  halvane::test::TempDir temp_{"runcommand"};
  std::unique_ptr<winsys::Machine> machine_ = halvane::test::makeTestMachine(temp_.path() / "m", winsys::OsPreset::W2k);
  halvane::test::RecordingBoxes boxes_;
};

TEST_F(RunCommandTest, WaitsUntilTheProgramHasEnded) {
  // The program writes to a relative path, so the current directory decides where done.txt lands.
  halvane::test::ScopedCwd cwd(temp_.path());
  // The program writes its file as its last act: it is there only when the
  // wait lasted to the program's end.
  EXPECT_TRUE(halvane::setup::runCommand(*machine_, "sh -c \"echo finished > done.txt\"", boxes_));
  std::ifstream done(temp_.path() / "done.txt");
  std::string word;
  done >> word;
  EXPECT_EQ(word, "finished");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(RunCommandTest, AProgramThatFailsHasStillRun) {
  // The result says whether the program could be started, not whether it succeeded: exit code 3
  // still gives true and shows no box.
  EXPECT_TRUE(halvane::setup::runCommand(*machine_, "sh -c \"exit 3\"", boxes_));
  EXPECT_TRUE(boxes_.shown.empty()) << "the exit code is not looked at";
}

TEST_F(RunCommandTest, AProgramThatCannotBeStartedIsShownWithItsCommandLine) {
  halvane::test::ScopedCwd cwd(temp_.path());
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the file is run. With the execute permission set below, the start fails on the content and not
  // on the rights.
  std::ofstream(temp_.path() / "Broken.exe") << "not a program\n";
  std::filesystem::permissions(temp_.path() / "Broken.exe", std::filesystem::perms::owner_all);
  // Two different failures must look the same to the user: the first file does not exist, the
  // second is found but is no program.
  for (const char* line : {"NoSuchProgram.exe /x", "Broken.exe /service"}) {
    // Without this the second pass would compare two boxes against a list of one.
    boxes_.shown.clear();
    EXPECT_FALSE(halvane::setup::runCommand(*machine_, line, boxes_)) << line;
    EXPECT_EQ(boxes_.shown, (std::vector<MessageBoxRequest>{{"Can't run program", line, BoxIcon::Stop}}));
  }
}

TEST_F(RunCommandTest, TheCallersProgramDirectoryIsSearchedFirst) {
  const auto programDir = temp_.path() / "programs";
  std::filesystem::create_directories(programDir);
  {
    // The inner block closes the script before it is started. Its text would otherwise still sit
    // in the buffer, and Linux refuses to execute a file that is open for writing.
    std::ofstream script(programDir / "marker.exe");
    script << "#!/bin/sh\necho from-program-dir > \"$1\"\n";
  }
  std::filesystem::permissions(programDir / "marker.exe", std::filesystem::perms::owner_all);
  const auto out = temp_.path() / "out.txt";
  // The folder is passed as the last argument and is not the current directory, so the script can
  // be found through that argument. It writes to the path it receives as its first parameter.
  EXPECT_TRUE(halvane::setup::runCommand(*machine_, "marker.exe " + out.string(), boxes_, programDir.string()));
  std::ifstream in(out);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "from-program-dir");
}

// Puts a recorder in place of the process-wide debug output for the length of one test.
class SystemErrorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = halvane::setup::debugOutput();
    halvane::setup::debugOutput() = [this](std::string_view line) { lines_.emplace_back(line); };
  }
  // The recorder captures this fixture, so it must be taken out before the fixture goes; a later
  // debug line would otherwise call into a destroyed object.
  void TearDown() override { halvane::setup::debugOutput() = saved_; }
  halvane::setup::DebugOutput saved_;
  std::vector<std::string> lines_;
};

TEST_F(SystemErrorTextTest, PrefixAndMessageOrTheMessageAlone) {
  EXPECT_EQ(halvane::setup::systemErrorText(winsys::ERROR_ACCESS_DENIED, "Error opening control service"),
            "Error opening control service: Access is denied.");
  EXPECT_EQ(halvane::setup::systemErrorText(winsys::ERROR_SERVICE_DOES_NOT_EXIST),
            "The specified service does not exist as an installed service.");
  EXPECT_EQ(halvane::setup::systemErrorText(winsys::ERROR_RPC_SERVER_UNAVAILABLE, "X"),
            "X: The RPC server is unavailable.");
  // One line for each of the three calls, in their order. The debug line has its fixed start and
  // leaves out the caller's prefix: "X" appears in the returned text but not here.
  EXPECT_EQ(lines_, (std::vector<std::string>{"GetLastError: Access is denied.",
                                              "GetLastError: The specified service does not exist as an installed "
                                              "service.",
                                              "GetLastError: The RPC server is unavailable."}));
}

}  // namespace
