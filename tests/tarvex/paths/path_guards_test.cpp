// Names that used to leave the machine or get around its guards: relative
// names with ".." from inside a drive, host paths into the machine's folder,
// a final backslash after a file's name, INCLUDE beside the script, and
// confinement set in machine.ini.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "scoped_cwd.h"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;
using halvane::test::ScopedCwd;

class PathGuardTest : public FreshMachineTest {
 protected:
  void SetUp() override {
    FreshMachineTest::SetUp();
    machineDir_ = testRoot_ / "machine";
    drive_ = machineDir_ / "drives" / "C";
  }
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  bool logHas(const ScriptRun& run, const std::string& line) const {
    for (const auto& entry : run.log())
      if (entry == line) return true;
    return false;
  }

  fs::path machineDir_;
  fs::path drive_;
};

// From C:\WINNT the ".." of a relative name stops at C:\, for the file, INI
// and text commands alike, and FILE_MKDIR finds the folder it made.
TEST_F(PathGuardTest, RelativeNamesFromInsideADriveStayOnIt) {
  write(drive_ / "up.txt", "up\r\n");
  write(testRoot_ / "up.txt", "up\r\n");  // where the name used to climb to
  ScopedCwd cwd(drive_ / "WINNT");
  ScriptRun run = this->run(
      "INI_KEY_WRITE,..\\..\\..\\..\\esc.ini,S,K,V\n"
      "REPLACELINE,..\\..\\..\\..\\up.txt,up,changed\n"
      "FILE_EXISTS,..\\..\\..\\..\\..\\..\\etc\\hostname\n"
      "ONGOOD,FOUND\n"
      "FILE_MKDIR,..\\..\\..\\..\\escdir\n"
      "#DONE,yes\n"
      ":FOUND");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.var("DONE"), "yes") << "C:\\etc\\hostname does not exist; the host's does";
  EXPECT_EQ(readFile(drive_ / "esc.ini"), "[S]\r\nK=V\r\n");
  EXPECT_EQ(readFile(drive_ / "up.txt"), "changed\r\n");
  EXPECT_TRUE(fs::is_directory(drive_ / "escdir"));
  EXPECT_EQ(readFile(testRoot_ / "up.txt"), "up\r\n");
  EXPECT_FALSE(fs::exists(testRoot_ / "esc.ini"));
  EXPECT_FALSE(fs::exists(testRoot_ / "escdir"));
}

// A host path into the machine's folder is the drive's path, so deleting the
// drive's folder is deleting C:\, which the shell refuses; the machine's own
// files and the folders holding them are refused outright.
TEST_F(PathGuardTest, HostPathsIntoTheMachineKeepItsGuards) {
  write(drive_ / "keep.txt", "kept");
  write(testRoot_ / "elsewhere" / "machine" / "machine.ini", "[Machine]\r\nPreset=win95\r\n");
  const std::string before = readFile(machineDir_ / "machine.ini");
  ScriptRun run = this->run("FILE_DEL," + drive_.string() + ",NOCONFIRMATION,SILENT\n" +
                            "FILE_DEL," + testRoot_.string() + ",NOCONFIRMATION,SILENT\n" +
                            "FILE_MOVE," + testRoot_.string() + ",C:\\moved,NOCONFIRMATION,SILENT\n" +
                            "FILE_COPY," + (testRoot_ / "elsewhere" / "machine").string() + "," +
                            testRoot_.string() + ",NOCONFIRMATION,SILENT\n" +
                            "#DONE,yes\n" + "FILE_DEL," + machineDir_.string() + "\\drives,NOCONFIRMATION,SILENT");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.var("DONE"), "yes");
  EXPECT_EQ(readFile(drive_ / "keep.txt"), "kept");
  EXPECT_EQ(readFile(machineDir_ / "machine.ini"), before);
  EXPECT_TRUE(fs::is_empty(drive_ / "moved")) << "the destination folder is made first, then the move refused";
  EXPECT_TRUE(logHas(run, "FATAL ERROR FILE_DEL: '" + machineDir_.string() +
                              "\\drives' is one of the machine's own files"));
  // The shell names host folders as the host has them, links followed.
  const std::string holder = fs::canonical(testRoot_).string();
  const std::vector<std::string> expectedBoxes = {
      "Cannot delete C:\\: A drive's root folder cannot be moved, renamed or deleted.",
      "Cannot delete " + holder + ": Access is denied.",
      "Cannot move " + holder + ": Access is denied.",
      "Cannot copy " + holder + "/machine: Access is denied.",
  };
  ASSERT_GE(run.ui->boxes.size(), expectedBoxes.size());
  for (std::size_t i = 0; i < expectedBoxes.size(); ++i)
    EXPECT_NE(run.ui->boxes[i].find(expectedBoxes[i]), std::string::npos) << run.ui->boxes[i];
}

// A final backslash after a file's name: the file does not exist as a file,
// nor as a folder; after a folder's name the folder exists.
TEST_F(PathGuardTest, AFinalBackslashNamesAFolder) {
  write(drive_ / "d" / "b.txt", "b");
  struct Case {
    const char* line;
    bool errorFlag;  // true: missing
  };
  const Case cases[] = {
      {"FILE_EXISTS,C:\\d\\b.txt\\", true}, {"FILE_EXISTS,C:\\d\\b.txt", false},
      {"FILE_DIREXISTS,C:\\d\\b.txt\\", true}, {"FILE_DIREXISTS,C:\\d\\", false},
      {"FILE_EXISTS,C:\\d\\", true},
  };
  for (const Case& c : cases) {
    ScriptRun run = this->run(c.line);
    EXPECT_EQ(run.form->ErrorFlag, c.errorFlag) << c.line;
  }
}

// INCLUDE looks beside the program first, then beside the script.
TEST_F(PathGuardTest, IncludeLooksBesideTheProgramThenBesideTheScript) {
  write(root_ / "beside-script.scr", "#FROM,script");
  write(root_ / "both.scr", "#FROM,script");
  write(appDir_ / "both.scr", "#FROM,program");
  ScriptRun onlyScript = this->run("INCLUDE,BESIDE-SCRIPT.SCR");
  ScriptRun both = this->run("INCLUDE,both.scr");
  fs::remove(root_ / "beside-script.scr");
  fs::remove(root_ / "both.scr");
  fs::remove(appDir_ / "both.scr");
  EXPECT_EQ(onlyScript.var("FROM"), "script");
  EXPECT_EQ(both.var("FROM"), "program");
}

// machine.ini's [Scripts] ConfineToDrives=yes confines every run on the
// machine, without the command-line option.
TEST_F(PathGuardTest, MachineIniConfinesEveryScript) {
  std::ofstream(machineDir_ / "machine.ini", std::ios::app) << "[Scripts]\r\nConfineToDrives=yes\r\n";
  std::string error;
  auto confined = winsys::Machine::open(machineDir_, &error);
  ASSERT_TRUE(confined) << error;
  winsys::Machine* before = activeMachine_;
  activeMachine_ = confined.get();
  ScriptRun run = this->run("FILE_EXISTS,C:\\WINNT\n#DRIVE,ok\nFILE_EXISTS,/etc/hostname\n#HOST,ok");
  activeMachine_ = before;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.var("DRIVE"), "ok");
  EXPECT_FALSE(run.var("HOST"));
  EXPECT_TRUE(logHas(run, "FATAL ERROR FILE_EXISTS: '/etc/hostname' lies outside the machine's drives, and names "
                          "are confined to them"));
}

}  // namespace
}  // namespace tarvex::test
