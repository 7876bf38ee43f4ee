/*
 * Runs the rundll32 and control programs as child processes on a test machine and checks their
 * exit code, their output and the calls they make into a library. That library is the recording
 * applet, copied under the name a test needs; it appends a line per call to a log, which the
 * fixture reads back after the program ends. Environment variables set how the applet answers. The
 * last group of tests calls the applet specification parser directly, without a process or a
 * machine.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control_panel.h"
#include "temp_dir.h"
#include "test_machine.h"

namespace {

namespace fs = std::filesystem;

// The log has one entry per line the recorder wrote and is empty when nothing in it was called.
struct HostRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
  std::vector<std::string> log;
};

// Gives an empty text for a file that does not exist, so a run that wrote no log yields an empty
// list.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds a machine and a separate work folder that serves as the program's current directory. Tests
// place libraries in one or the other to check the search.
class HostTest : public ::testing::Test {
 protected:
  HostTest() : dir_("rundll") {
    machine_ = halvane::test::makeTestMachine(dir_.path() / "machine", winsys::OsPreset::W2k);
    // The machine names its system directory in its own terms; this is the matching folder on the
    // host, where files can be copied.
    systemDir_ = *machine_->hostPath(machine_->systemDirectory());
    workDir_ = dir_.path() / "work";
    fs::create_directories(workDir_);
  }

  // Starts the program in the work folder and waits for it. The variables in env reach only the
  // child, so one test's settings do not leak into the next.
  HostRun run(const char* program, std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    const fs::path logFile = dir_.path() / "recorder.log";
    const fs::path outFile = dir_.path() / "output.txt";
    // The recorder appends, so a second run in the same test would otherwise show the first run's
    // lines too.
    fs::remove(logFile);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The exit codes tell the failures apart: 126 for the folder, 127 for a program that does
      // not start.
      if (::chdir(workDir_.c_str()) != 0) ::_exit(126);
      ::setenv("RECORDER_LOG", logFile.c_str(), 1);
      ::unsetenv("WINSYS_MACHINE");
      // Comes after the removal of WINSYS_MACHINE, so a value from the caller's shell is dropped
      // while a test can still set its own.
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      // Both streams share this one descriptor and so one file position; neither overwrites the
      // other's text.
      const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    HostRun result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = readFile(outFile);
    std::istringstream lines(readFile(logFile));
    for (std::string line; std::getline(lines, line);) result.log.push_back(line);
    return result;
  }

  // Puts the machine option in front, since the programs take their options before the library or
  // applet.
  std::vector<std::string> machineArgs(std::vector<std::string> rest) {
    std::vector<std::string> args{"--machine", machine_->dir().string()};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  // The recorder exports both CPlApplet and Greet, so it can stand in for a .cpl or a .dll. The
  // copy throws if the file is already there: install each name once per folder.
  void installRecorder(const fs::path& folder, const std::string& name) { fs::copy_file(RECORDER_PATH, folder / name); }

  // First of the members, so it is there before the machine is made in it and is removed after the
  // machine is gone.
  halvane::test::TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  fs::path systemDir_;
  fs::path workDir_;
};

// Drops the two lines recorded at CPL_INIT, which hold paths that differ from run to run. A result
// of 0 from rfind with position 0 means that the line starts with the text.
std::vector<std::string> withoutLoadLines(const std::vector<std::string>& log) {
  std::vector<std::string> rest;
  for (const auto& line : log)
    if (line.rfind("INIT from", 0) != 0 && line.rfind("MACHINE", 0) != 0) rest.push_back(line);
  return rest;
}

// The 4242 is the value the recorder gives for applet 0 on INQUIRE; the host has to hand it back
// on DBLCLK and STOP.
TEST_F(HostTest, ControlRunDllDrivesTheAppletInTheControlPanelsOrder) {
  installRecorder(systemDir_, "recorder.cpl");
  const HostRun result = run(RUNDLL32_PATH, machineArgs({"shell32.dll,Control_RunDLL", "recorder.cpl"}));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(withoutLoadLines(result.log),
            (std::vector<std::string>{"GETCOUNT", "INQUIRE 0", "DBLCLK 0 4242", "STOP 0 4242", "EXIT"}));
  ASSERT_GE(result.log.size(), 2u);
  EXPECT_EQ(result.log[0], "INIT from " + (systemDir_ / "recorder.cpl").string());
  // The library works on the machine the host was given.
  EXPECT_EQ(result.log[1], "MACHINE " + machine_->dir().string());
}

// Without RECORDER_TAKE_START the recorder answers 0 to STARTWPARMS, so the double click must
// still follow.
TEST_F(HostTest, AStartParameterGoesToStartWParmsThenTheAppletIsDoubleClicked) {
  installRecorder(systemDir_, "recorder.cpl");
  const HostRun result = run(RUNDLL32_PATH, machineArgs({"shell32.dll,Control_RunDLL", "recorder.cpl,@0,10.0.0.5"}));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(withoutLoadLines(result.log),
            (std::vector<std::string>{"GETCOUNT", "INQUIRE 0", "STARTWPARMS 0 [10.0.0.5]", "DBLCLK 0 4242",
                                      "STOP 0 4242", "EXIT"}));
}

// With two applets, @1 is the last valid index and its value is 4242 + 1 = 4243. The parameter
// keeps its own comma and blank, and STOP is sent although there was no double click.
TEST_F(HostTest, AnAppletThatTakesTheStartIsNotDoubleClicked) {
  installRecorder(systemDir_, "recorder.cpl");
  const HostRun result = run(CONTROL_PATH, machineArgs({"recorder.cpl,@1,a,b c"}),
                             {{"RECORDER_COUNT", "2"}, {"RECORDER_TAKE_START", "1"}});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(withoutLoadLines(result.log),
            (std::vector<std::string>{"GETCOUNT", "INQUIRE 1", "STARTWPARMS 1 [a,b c]", "STOP 1 4243", "EXIT"}));
}

// No --machine here. The file is installed in capitals and asked for in small letters, so the
// search must ignore case.
TEST_F(HostTest, ControlTakesTheMachineFromTheEnvironment) {
  installRecorder(systemDir_, "RECORDER.CPL");
  const HostRun result =
      run(CONTROL_PATH, {"recorder.cpl"}, {{"WINSYS_MACHINE", machine_->dir().string()}});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(withoutLoadLines(result.log),
            (std::vector<std::string>{"GETCOUNT", "INQUIRE 0", "DBLCLK 0 4242", "STOP 0 4242", "EXIT"}));
}

// The count is known only after the library has loaded, so GETCOUNT is logged; EXIT must still
// follow to balance the INIT.
TEST_F(HostTest, AnAppletIndexPastTheCountIsRefusedBeforeAnyStart) {
  installRecorder(systemDir_, "recorder.cpl");
  const HostRun result = run(CONTROL_PATH, machineArgs({"recorder.cpl,@3"}));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(result.output.find("has 1 applet(s); @3 is not one of them"), std::string::npos) << result.output;
  EXPECT_EQ(withoutLoadLines(result.log), (std::vector<std::string>{"GETCOUNT", "EXIT"}));
}

// The first run finds the only copy, in the work folder. The second has a copy in both folders and
// must take the system directory's.
TEST_F(HostTest, TheSystemDirectoryComesBeforeTheCurrentDirectory) {
  installRecorder(workDir_, "recorder.cpl");
  HostRun result = run(CONTROL_PATH, machineArgs({"recorder.cpl"}));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.log.at(0), "INIT from " + (workDir_ / "recorder.cpl").string());
  installRecorder(systemDir_, "recorder.cpl");
  result = run(CONTROL_PATH, machineArgs({"recorder.cpl"}));
  EXPECT_EQ(result.log.at(0), "INIT from " + (systemDir_ / "recorder.cpl").string());
}

TEST_F(HostTest, AMissingLibraryIsNamedWithTheFoldersSearched) {
  const HostRun result = run(RUNDLL32_PATH, machineArgs({"shell32.dll,Control_RunDLL", "nothere.cpl"}));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.output.find("cannot find the library \"nothere.cpl\" (looked in"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find(systemDir_.string()), std::string::npos);
  EXPECT_NE(result.output.find(workDir_.string()), std::string::npos);
}

// The separate arguments arrive as one text joined by a blank. A single log line also shows that
// no control panel message was sent to the library.
TEST_F(HostTest, RundllCallsAnExportWithItsText) {
  installRecorder(systemDir_, "greeter.dll");
  const HostRun result = run(RUNDLL32_PATH, machineArgs({"greeter.dll,Greet", "one", "two"}));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ASSERT_EQ(result.log.size(), 1u);
  EXPECT_EQ(result.log[0],
            "GREET window=0 instance=set [one two] show=1 from " + (systemDir_ / "greeter.dll").string());
}

// A command line that must fail, with its exit code and a part of the message.
struct BadCall {
  std::vector<std::string> args;
  int exitCode;
  const char* message;
};

void PrintTo(const BadCall& c, std::ostream* out) {
  for (const auto& arg : c.args) *out << arg << " ";
}

// HostTest is a plain fixture, so the parameter comes in through GoogleTest's separate interface
// class.
class RundllRefuses : public HostTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(RundllRefuses, WithAMessageThatNamesTheFault) {
  installRecorder(systemDir_, "greeter.dll");
  const HostRun result = run(RUNDLL32_PATH, machineArgs(GetParam().args));
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
  // The library is installed in every case, so an empty log means that the host called nothing in
  // it.
  EXPECT_TRUE(result.log.empty());
}

// Text that cannot be parsed gives 1; a well-formed request for an export that is not there gives
// 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, RundllRefuses,
    ::testing::Values(BadCall{{"greeter.dll,NoSuch"}, 2, "has no export \"NoSuch\""},
                      BadCall{{"greeter.dll"}, 1, "expected LIBRARY,EXPORT, got \"greeter.dll\""},
                      BadCall{{"greeter.dll,"}, 1, "expected LIBRARY,EXPORT"},
                      BadCall{{"shell32.dll,ShellExecute"}, 2, "shell32.dll has no export \"ShellExecute\""},
                      BadCall{{"shell32.dll,Control_RunDLL", "greeter.dll,zero"}, 1,
                              "the applet is named by its index, \"@0\" for the first; got \"zero\""}));

// Neither call names a machine, so the help has to work without one.
TEST_F(HostTest, HelpNamesTheUsage) {
  HostRun result = run(RUNDLL32_PATH, {"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("Usage: rundll32 [--machine DIR] LIBRARY,EXPORT"), std::string::npos);
  result = run(CONTROL_PATH, {"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("Usage: control [--machine DIR] APPLET[,@N[,PARAMETER]]"), std::string::npos);
}

// One text and what the parser makes of it. When ok is false the last three fields are not looked
// at.
struct SpecCase {
  const char* text;
  bool ok;
  const char* library;
  int index;
  const char* parameter;  // null: none
};

void PrintTo(const SpecCase& c, std::ostream* out) { *out << "\"" << c.text << "\""; }

class AppletSpecs : public ::testing::TestWithParam<SpecCase> {};

// A refused text must come with a reason, and the test ends there because there is no result to
// compare.
TEST_P(AppletSpecs, ParseAsWindowsWritesThem) {
  std::string error;
  const auto spec = rundll32::parseAppletSpec(GetParam().text, &error);
  ASSERT_EQ(spec.has_value(), GetParam().ok) << error;
  if (!spec) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(spec->library, GetParam().library);
  EXPECT_EQ(spec->index, GetParam().index);
  EXPECT_EQ(spec->parameter.has_value(), GetParam().parameter != nullptr);
  if (GetParam().parameter) {
    EXPECT_EQ(*spec->parameter, GetParam().parameter);
  }
}

// Only the first two commas separate: the quoted case gives the library without its quotes, index
// 0 and the parameter "x,y". A comma after the index with nothing behind it gives an empty
// parameter, which differs from none. An index needs "@" and digits, and an open quote is refused.
INSTANTIATE_TEST_SUITE_P(Cases, AppletSpecs,
                         ::testing::Values(SpecCase{"priority.cpl", true, "priority.cpl", 0, nullptr},
                                           SpecCase{"priority.cpl,@0,10.0.0.5", true, "priority.cpl", 0, "10.0.0.5"},
                                           SpecCase{"priority.cpl,@2", true, "priority.cpl", 2, nullptr},
                                           SpecCase{"priority.cpl,@0,", true, "priority.cpl", 0, ""},
                                           SpecCase{"\"my applet.cpl\",@0,x,y", true, "my applet.cpl", 0, "x,y"},
                                           SpecCase{"", false, "", 0, nullptr},
                                           SpecCase{",@0", false, "", 0, nullptr},
                                           SpecCase{"priority.cpl,@", false, "", 0, nullptr},
                                           SpecCase{"priority.cpl,@-1", false, "", 0, nullptr},
                                           SpecCase{"priority.cpl,0", false, "", 0, nullptr},
                                           SpecCase{"\"priority.cpl,@0", false, "", 0, nullptr}));

}  // namespace
