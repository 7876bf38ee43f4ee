// Program names to host files: the Windows search order, case, ".exe", and
// our own binaries standing in for the system programs.
#include <gtest/gtest.h>

#include <fstream>

#include "machine_test_support.h"

namespace {
using namespace machine_test;
namespace fs = std::filesystem;

// Plants small scripts under a Win98 machine's system, Windows and application directories and in
// a tools directory on the host, then checks what findProgram picks and what runCommandLine
// reports. The planted names overlap and differ in case, so the path found tells which directory
// won. The tests share SetUp's layout but not its files: gtest builds the fixture anew for each
// test, so a script added by one is not seen by the next.
class ProgramSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = createMachine(dir_.path() / "m", winsys::OsPreset::Win98);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use machine_
    // unchecked.
    ASSERT_TRUE(machine_);
    windir_ = *machine_->hostPath("C:\\WINDOWS");
    system_ = *machine_->hostPath("C:\\WINDOWS\\SYSTEM");
    appDir_ = dir_.path() / "m" / "drives" / "C" / "App";
    fs::create_directories(appDir_);
    tools_ = dir_.path() / "tools";
    fs::create_directories(tools_);
    writeScript(system_ / "Helper.EXE", "exit 0\n");
    writeScript(windir_ / "helper.exe", "exit 0\n");  // the system directory comes first
    writeScript(windir_ / "WinOnly.exe", "exit 0\n");
    writeScript(appDir_ / "helper.exe", "exit 0\n");
    writeScript(tools_ / "regedit", "exit 0\n");
    // A plain ofstream sets no execute permission; that alone makes this file unfit to be found.
    std::ofstream(windir_ / "notrunnable.exe") << "MZ";
  }
  // Declared before machine_ and so destroyed after it: the directory outlives the open machine.
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  fs::path windir_, system_, appDir_, tools_;
};

// The expected place is a prefix because the real directories are known only at run time.
struct SearchCase {
  const char* name;
  const char* programDir;
  const char* expected;  // "sys:", "win:", "app:", "tools:" + file, "=" + host path, nullptr
};

TEST_F(ProgramSearchTest, SearchesAsWindowsDoes) {
  ScopedEnv tools("WINSYS_TOOLS_DIR", tools_.string());
  const SearchCase cases[] = {
      {"helper", "", "sys:Helper.EXE"},
      {"HELPER.exe", "", "sys:Helper.EXE"},
      {"helper", "C:\\App", "app:helper.exe"},          // the program's own directory first
      {"winonly", "", "win:WinOnly.exe"},
      {"C:\\windows\\WINONLY", "", "win:WinOnly.exe"},   // a path: ".exe" added too
      {"C:\\App\\Helper.exe", "", "app:helper.exe"},
      {"REGEDIT.EXE", "", "tools:regedit"},              // our own regedit
      {"regedit", "", "tools:regedit"},
      {"C:\\WINDOWS\\regedit.exe", "", "tools:regedit"},
      {"C:\\WINDOWS\\SYSTEM\\REGEDIT.EXE", "", "tools:regedit"},
      {"C:\\App\\regedit.exe", "", nullptr},             // not where Windows keeps it
      {"/bin/sh", "", "=/bin/sh"},
      {"/bin\\sh", "", "=/bin/sh"},                      // "\" separates in host paths too
      {"notrunnable", "", nullptr},                      // not executable on the host
      {"no-such-program", "", nullptr},
      {"E:\\setup.exe", "", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in '" + c.programDir + "'");
    auto found = machine_->findProgram(c.name, c.programDir);
    if (!c.expected) {
      // The streamed text is evaluated only on failure, that is when found holds a path, so the
      // dereference is valid.
      EXPECT_FALSE(found) << found->string();
      continue;
    }
    // Ends the whole test, since the comparison below dereferences found; the trace above names
    // the row.
    ASSERT_TRUE(found);
    std::string expected = c.expected;
    fs::path want;
    // "sys:Helper.EXE" loses its four-character prefix and becomes system_ / "Helper.EXE", in the
    // spelling on disk; "tools:" is six long.
    if (expected.starts_with("sys:")) want = system_ / expected.substr(4);
    if (expected.starts_with("win:")) want = windir_ / expected.substr(4);
    if (expected.starts_with("app:")) want = appDir_ / expected.substr(4);
    if (expected.starts_with("tools:")) want = tools_ / expected.substr(6);
    if (expected.starts_with("=")) want = expected.substr(1);
    // Compares spelling only and follows no links, so /bin/sh matches even where it is a symbolic
    // link.
    EXPECT_EQ(found->lexically_normal(), want.lexically_normal());
  }
}

TEST_F(ProgramSearchTest, TheHostPathIsSearchedLast) {
  auto sh = machine_->findProgram("sh");
  ASSERT_TRUE(sh);
  // The directory of sh differs between hosts, so only the name is compared.
  EXPECT_EQ(sh->filename(), "sh");
  ScopedEnv path("PATH", tools_.string());
  // This directory is never created, which leaves PATH as the way to tools_.
  ScopedEnv tools("WINSYS_TOOLS_DIR", (dir_.path() / "empty").string());
  EXPECT_EQ(machine_->findProgram("REGEDIT"), tools_ / "regedit") << "found on PATH, name in any case";
}

TEST_F(ProgramSearchTest, RunningReportsWhatWentWrong) {
  auto ok = winsys::runCommandLine(*machine_, "helper");
  EXPECT_EQ(ok.status, winsys::ERROR_SUCCESS);
  EXPECT_EQ(ok.exitCode, 0);
  writeScript(windir_ / "fails.exe", "exit 7\n");
  EXPECT_EQ(winsys::runCommandLine(*machine_, "fails").exitCode, 7);
  EXPECT_EQ(winsys::runCommandLine(*machine_, "nothing-like-this").status, winsys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(winsys::runCommandLine(*machine_, "").status, winsys::ERROR_FILE_NOT_FOUND);
  // A PE file cannot run on the host.
  std::ofstream(windir_ / "pe.exe") << "MZ\x90\x00 not a host program";
  // With execute permission the file passes the search, unlike notrunnable.exe, and the error
  // comes from starting it.
  fs::permissions(windir_ / "pe.exe", fs::perms::owner_all);
  EXPECT_EQ(winsys::runCommandLine(*machine_, "pe.exe").status, winsys::ERROR_BAD_EXE_FORMAT);
}

TEST_F(ProgramSearchTest, TheChildWorksOnTheSameMachine) {
  const fs::path out = dir_.path() / "env.txt";
  writeScript(windir_ / "showenv.exe", "echo \"$WINSYS_MACHINE\" > '" + out.string() + "'\n");
  // The child must get the directory of machine_ and not inherit this value.
  ScopedEnv other("WINSYS_MACHINE", "/somewhere/else");
  ASSERT_EQ(winsys::runCommandLine(*machine_, "showenv").status, winsys::ERROR_SUCCESS);
  EXPECT_EQ(readFile(out), machine_->dir().string() + "\n");
}

}  // namespace
