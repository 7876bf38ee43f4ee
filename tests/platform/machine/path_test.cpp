// Windows paths through the drive table, host paths back, and the table itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "machine_test_support.h"
#include "scoped_cwd.h"

namespace {
using namespace machine_test;
using halvane::test::ScopedCwd;
namespace fs = std::filesystem;

// Sets up a Windows 2000 machine whose drive C holds names in mixed case, a pair of folders that
// differ in case alone, and a folder with letters outside ASCII. The pair needs a host file system
// that tells case apart. The machine is declared after the temporary folder, so it is destroyed
// first.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = createMachine(dir_.path() / "m", winsys::OsPreset::W2k);
    ASSERT_TRUE(machine_);
    root_ = dir_.path() / "m" / "drives" / "C";
    fs::create_directories(root_ / "MyDir" / "SubDir");
    std::ofstream(root_ / "MyDir" / "SubDir" / "File.TXT") << "x";
    fs::create_directories(root_ / "Dup");
    fs::create_directories(root_ / "dup");
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // without the break, the "c" of "code" would become part of \xAF.
    fs::create_directories(root_ / "\xC3\x9Cn\xC3\xAF" "code");  // "Ünïcode" in UTF-8
  }
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  fs::path root_;
};

struct PathCase {
  const char* windowsPath;
  const char* expected;  // relative to drive C's folder; "=" + text for a path given as is; nullptr: none
};

// Parts are matched one by one: in "C:\MYDIR\NewDir\New.TXT" the first is found on disk as
// "MyDir", the other two are not there and stay as written. A path may even go on below a file, as
// with "Deeper". For "C:\dUp" neither folder matches exactly, and "Dup" wins because "D" sorts
// before "d".
const PathCase kPathCases[] = {
    {"C:\\WINNT", "WINNT"},
    {"c:\\winnt\\SYSTEM32", "WINNT/system32"},
    {"C:\\mydir\\subdir\\file.txt", "MyDir/SubDir/File.TXT"},
    {"C:/MyDir/SubDir", "MyDir/SubDir"},
    {"C:\\MYDIR\\NewDir\\New.TXT", "MyDir/NewDir/New.TXT"},  // missing parts keep their case
    {"C:\\mydir\\subdir\\file.txt\\Deeper", "MyDir/SubDir/File.TXT/Deeper"},
    {"C:\\MYDIR\\..\\winnt", "WINNT"},
    {"C:\\..\\..\\winnt", "WINNT"},                           // never above the drive's root
    {"C:\\.\\mydir\\.\\subdir", "MyDir/SubDir"},
    {"C:\\mydir\\subdir\\file.txt.", "MyDir/SubDir/File.TXT"},  // trailing dot dropped as Windows does
    {"C:\\MyDir\\\\SubDir\\", "MyDir/SubDir/"},                 // a final separator stays: a folder is meant
    {"C:\\dup", "dup"},                                       // the exact name wins
    {"C:\\Dup", "Dup"},                                       // ...and so does the other one
    {"C:\\dUp", "Dup"},                                       // otherwise the first name in order
    {"C:\\\xDCN\xCF" "CODE", "\xC3\x9Cn\xC3\xAF" "code"},    // code page 1252 letters, any case
    {"C:\\\xFCn\xEF" "code", "\xC3\x9Cn\xC3\xAF" "code"},
    {"C:", ""},
    {"C:\\", ""},
    {"c:mydir", "MyDir"},                                     // drive-relative: from the drive's root
    {"/etc/hosts", "=/etc/hosts"},                            // POSIX paths pass through
    {"/No/Such/Place", "=/No/Such/Place"},
    {"E:\\anything", nullptr},                                // no such drive
    {"D:\\setup.exe", nullptr},                               // CD-ROM without a medium
    {"\\\\server\\share\\file", nullptr},                     // UNC
    {"", nullptr},
};

TEST_F(PathTest, ResolvesWindowsPathsThroughTheDriveTable) {
  for (const auto& c : kPathCases) {
    SCOPED_TRACE(c.windowsPath);
    auto host = machine_->hostPath(c.windowsPath);
    // This has to come first, as the checks below read the first character of the expected text.
    if (!c.expected) {
      EXPECT_FALSE(host) << host->string();
      continue;
    }
    ASSERT_TRUE(host);
    if (c.expected[0] == '=')
      EXPECT_EQ(host->string(), c.expected + 1);
    else
      EXPECT_EQ(host->lexically_normal(), (*c.expected ? root_ / c.expected : root_).lexically_normal());
  }
}

TEST_F(PathTest, RelativeAndRootedPathsUseTheCurrentDirectory) {
  {
    ScopedCwd cwd(root_ / "MyDir");
    EXPECT_EQ(machine_->hostPath("subdir\\FILE.txt"), root_ / "MyDir" / "SubDir" / "File.TXT");
    // From C:\MyDir one ".." reaches the drive's root. The further ones in the next check have no
    // effect, so both names end in the same folder.
    EXPECT_EQ(machine_->hostPath("..\\winnt"), root_ / "WINNT");
    EXPECT_EQ(machine_->hostPath("..\\..\\..\\winnt"), root_ / "WINNT") << "never above the drive's root";
    EXPECT_EQ(machine_->hostPath("\\winnt"), root_ / "WINNT") << "rooted: on the current drive";
    EXPECT_EQ(machine_->currentDirectory(), "C:\\MyDir");
  }
  {
    // The current directory lies on no drive: rooted paths go to C:.
    ScopedCwd cwd(dir_.path());
    EXPECT_EQ(machine_->hostPath("\\WINNT"), root_ / "WINNT");
    // With no drive to express it in, the current directory is reported as the plain host path.
    EXPECT_EQ(machine_->currentDirectory(), dir_.path().string());
    // A relative name is joined to the host folder first, and the outcome is then recognised as
    // lying on drive C. "DRIVES", "c" and "mydir" are all matched without regard to case.
    EXPECT_EQ(machine_->hostPath("m\\DRIVES\\c\\mydir"), root_ / "MyDir");
    // The name climbs out of the temporary folder and back in through its own name, so the refusal
    // must rest on where the path ends up, not on how it is spelled.
    EXPECT_FALSE(machine_->hostPath("..\\" + dir_.path().filename().string() + "\\M"))
        << "the machine's own folder is refused";
  }
}

TEST_F(PathTest, HostPathsMapBackToTheirDrive) {
  EXPECT_EQ(machine_->windowsPath(root_), "C:\\");
  EXPECT_EQ(machine_->windowsPath(root_ / "WINNT" / "system32"), "C:\\WINNT\\system32");
  // The file does not exist, so mapping back works from the path alone. The last part keeps its
  // spelling.
  EXPECT_EQ(machine_->windowsPath(root_ / "MyDir" / "NotYet.txt"), "C:\\MyDir\\NotYet.txt");
  // The way back also converts the text: two bytes of UTF-8 for each accented letter become one
  // byte of code page 1252.
  EXPECT_EQ(machine_->windowsPath(root_ / "\xC3\x9Cn\xC3\xAF" "code"), "C:\\\xDCn\xEF" "code");
  // The temporary folder holds the machine but lies on none of its drives, so it has no Windows
  // name.
  EXPECT_FALSE(machine_->windowsPath(dir_.path()));
  EXPECT_FALSE(machine_->windowsPath("/etc"));
  // The drive whose folder lies deepest wins.
  winsys::Drive e{'E', winsys::DriveType::Remote, root_ / "MyDir"};
  // E: now points into the tree of C:, so MyDir/SubDir lies on both drives. By C: it would be
  // "C:\MyDir\SubDir"; the longer folder of E: leaves the shorter "E:\SubDir".
  ASSERT_EQ(machine_->setDrive(e), winsys::ERROR_SUCCESS);
  EXPECT_EQ(machine_->windowsPath(root_ / "MyDir" / "SubDir"), "E:\\SubDir");
  EXPECT_EQ(machine_->hostPath("e:\\SUBDIR\\file.txt"), root_ / "MyDir" / "SubDir" / "File.TXT");
}

TEST_F(PathTest, AFreshMachineHasCAndAnEmptyCdRom) {
  auto drives = machine_->drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].type, winsys::DriveType::Fixed);
  // Letters are accepted in either case when a drive is looked up.
  EXPECT_EQ(machine_->drive('c')->hostPath, root_);
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].type, winsys::DriveType::CdRom);
  // An empty host path stands for a drive without a medium: the drive is listed and has a type,
  // but paths on it resolve to nothing.
  EXPECT_TRUE(machine_->drive('D')->hostPath.empty());
  EXPECT_EQ(machine_->logicalDrives(), "CD");
  EXPECT_EQ(machine_->driveType('D'), winsys::DriveType::CdRom);
  // A letter that is not in the table gets a type of its own instead of an error.
  EXPECT_EQ(machine_->driveType('Q'), winsys::DriveType::NoRootDir);
}

TEST_F(PathTest, DriveChangesAreKeptInMachineIni) {
  fs::create_directories(dir_.path() / "cd");
  std::ofstream(dir_.path() / "cd" / "SETUP.INF") << "[x]";
  // Setting a letter that exists replaces its entry; here the empty CD-ROM drive gets a folder as
  // its medium.
  ASSERT_EQ(machine_->setDrive({'D', winsys::DriveType::CdRom, dir_.path() / "cd"}), winsys::ERROR_SUCCESS);
  // The lower-case letter is stored as "A", and the list stays in order of letters although this
  // drive came last: "ACD".
  ASSERT_EQ(machine_->setDrive({'a', winsys::DriveType::Removable, dir_.path() / "cd"}), winsys::ERROR_SUCCESS);
  EXPECT_EQ(machine_->hostPath("d:\\setup.inf"), dir_.path() / "cd" / "SETUP.INF");

  std::string error;
  // A second machine object opened on the same folder sees the changes, so they were written when
  // they were made, not when the first object ends.
  auto reopened = winsys::Machine::open(dir_.path() / "m", &error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_EQ(reopened->logicalDrives(), "ACD");
  EXPECT_EQ(reopened->driveType('A'), winsys::DriveType::Removable);
  EXPECT_EQ(reopened->hostPath("D:\\Setup.Inf"), dir_.path() / "cd" / "SETUP.INF");

  ASSERT_EQ(reopened->removeDrive('A'), winsys::ERROR_SUCCESS);
  EXPECT_EQ(reopened->logicalDrives(), "CD");
  // Opened once more, because removing a drive has to reach the file just as adding one does.
  EXPECT_EQ(winsys::Machine::open(dir_.path() / "m", &error)->logicalDrives(), "CD");
}

struct BadDriveCase {
  winsys::Drive drive;
  winsys::Win32Error expected;
};

TEST_F(PathTest, BadDriveChangesAreRefused) {
  // One case for each thing that is checked: the letter, the type, and the folder. NoRootDir is
  // the answer given for a missing drive, so it cannot be given to a real one. The last case has a
  // proper letter and type, so the folder alone decides and the error is a different one.
  const BadDriveCase cases[] = {
      {{'1', winsys::DriveType::Fixed, ""}, winsys::ERROR_INVALID_PARAMETER},
      {{'E', winsys::DriveType::NoRootDir, ""}, winsys::ERROR_INVALID_PARAMETER},
      {{'E', winsys::DriveType::Fixed, "/no/such/folder/anywhere"}, winsys::ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machine_->setDrive(c.drive), c.expected) << c.drive.letter;
  }
  // Removing a drive that is not there is an error, not a silent success.
  EXPECT_EQ(machine_->removeDrive('Q'), winsys::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(machine_->logicalDrives(), "CD") << "nothing changed";
}

TEST_F(PathTest, PlainUsersMayConnectNetworkDrivesOnly) {
  // The variable must be set before the machine is opened below; the fixture's own machine was
  // opened without it.
  ScopedEnv plain("WINSYS_PLAIN_USER", "1");
  std::string error;
  auto asPlain = winsys::Machine::open(dir_.path() / "m", &error);
  ASSERT_TRUE(asPlain) << error;
  // The folder exists and the letter is free, so the refusal is about rights. The same folder is
  // accepted as a network drive two lines further down, which leaves the drive type as the
  // deciding difference.
  EXPECT_EQ(asPlain->setDrive({'F', winsys::DriveType::Fixed, dir_.path()}), winsys::ERROR_ACCESS_DENIED);
  EXPECT_EQ(asPlain->removeDrive('C'), winsys::ERROR_ACCESS_DENIED);
  EXPECT_EQ(asPlain->setDrive({'N', winsys::DriveType::Remote, dir_.path()}), winsys::ERROR_SUCCESS);
  // Removal follows the same rule as adding: the network drive may go, while C: above may not.
  EXPECT_EQ(asPlain->removeDrive('N'), winsys::ERROR_SUCCESS);
}

}  // namespace
