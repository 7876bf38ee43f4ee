// The machine's one name resolver: every form of name from every kind of
// current directory, the guards around the machine's own files, the
// confinement to the drives, and names inside a chosen folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "machine_test_support.h"
#include "scoped_cwd.h"

namespace {
using namespace machine_test;
using halvane::test::ScopedCwd;
namespace fs = std::filesystem;

enum class Cwd { Host, InDrive, DriveRoot };

// One name from one current directory. `full` is the full name expected
// ({M} the machine's folder, {D} the test's folder, as the host has them),
// or "!" followed by the start of the reason when there is none; `confined`
// the same while names are confined to the drives ("=" when unchanged).
struct NameCase {
  Cwd cwd;
  const char* name;
  const char* full;
  const char* confined;
};

constexpr const char* kOwnFiles = "!is one of the machine's own files";
constexpr const char* kOffDrives = "!lies outside the machine's drives";

const NameCase kNameCases[] = {
    // From a host folder ({D}/host/a/b) outside the machine.
    {Cwd::Host, "..\\..\\..\\x.txt", "{D}/x.txt", kOffDrives},
    {Cwd::Host, "sub\\x.txt", "{D}/host/a/b/sub/x.txt", kOffDrives},
    {Cwd::Host, "sub/..\\..\\x.txt", "{D}/host/a/x.txt", kOffDrives},
    {Cwd::Host, "\\WINNT\\x.txt", "C:\\WINNT\\x.txt", "="},             // rooted: drive C
    {Cwd::Host, "C:x.txt", "C:\\x.txt", "="},                           // another drive's root
    {Cwd::Host, "..\\..\\..\\m\\drives\\C\\x.txt", "C:\\x.txt", "="},   // relative into a drive
    {Cwd::Host, "..\\..\\..\\M\\REGISTRY.DB", kOwnFiles, kOwnFiles},
    // From inside a drive (C:\WINNT): ".." stops at the drive's root.
    {Cwd::InDrive, "..\\..\\..\\..\\x.txt", "C:\\x.txt", "="},
    {Cwd::InDrive, "..\\..\\..\\..\\..\\..\\etc\\hostname", "C:\\etc\\hostname", "="},
    {Cwd::InDrive, "sub\\x.txt", "C:\\WINNT\\sub\\x.txt", "="},
    {Cwd::InDrive, ".", "C:\\WINNT", "="},
    {Cwd::InDrive, "\\x.txt", "C:\\x.txt", "="},
    {Cwd::InDrive, "C:x.txt", "C:\\WINNT\\x.txt", "="},                 // the current drive's directory
    {Cwd::InDrive, "system32\\..\\..\\Program Files", "C:\\Program Files", "="},
    // From the drive's root.
    {Cwd::DriveRoot, "..\\x.txt", "C:\\x.txt", "="},
    {Cwd::DriveRoot, "sub\\x.txt", "C:\\sub\\x.txt", "="},
    {Cwd::DriveRoot, "", "!an empty name", "!an empty name"},
    // Absolute names land the same from everywhere.
    {Cwd::InDrive, "C:\\WINNT\\..\\x.txt", "C:\\x.txt", "="},
    {Cwd::InDrive, "c:/winnt\\SYSTEM32", "c:\\winnt\\SYSTEM32", "="},  // names as written
    {Cwd::InDrive, "C:\\d\\b.txt\\", "C:\\d\\b.txt\\", "="},            // the final separator is kept
    {Cwd::InDrive, "C:\\W\\*.", "C:\\W\\*.", "="},                      // a pattern keeps its dot
    {Cwd::InDrive, "{D}/host\\x.txt", "{D}/host/x.txt", kOffDrives},    // "\" separates in host paths too
    {Cwd::InDrive, "{D}/host/a/../../host/x.txt", "{D}/host/x.txt", kOffDrives},
    {Cwd::InDrive, "{M}/drives/C", "C:\\", "="},                        // a host path into a drive
    {Cwd::InDrive, "{M}\\DRIVES\\c\\winnt", "C:\\WINNT", "="},          // in any case
    {Cwd::InDrive, "{M}/drives/C/../../registry.db", kOwnFiles, kOwnFiles},
    {Cwd::InDrive, "{M}", kOwnFiles, kOwnFiles},
    {Cwd::InDrive, "{M}/machine.ini", kOwnFiles, kOwnFiles},
    {Cwd::InDrive, "{M}/drives", kOwnFiles, kOwnFiles},
    {Cwd::InDrive, "{M}/state/recycle", kOwnFiles, kOwnFiles},
    {Cwd::InDrive, "{M}/state/new\\x.txt", kOwnFiles, kOwnFiles},
    {Cwd::InDrive, "E:\\x.txt", "!'E:\\x.txt': the machine has no drive E:", "="},
    {Cwd::InDrive, "D:\\setup.exe", "!'D:\\setup.exe': drive D: has no medium", "="},
    {Cwd::InDrive, "\\\\server\\share\\x", "!'\\\\server\\share\\x' is a network name", "="},
};

std::string expand(std::string text, const fs::path& machine, const fs::path& dir) {
  const std::vector<std::pair<std::string, std::string>> keys{{"{M}", machine.string()}, {"{D}", dir.string()}};
  for (const auto& [key, value] : keys) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

class NameResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's folder as the host names it with links followed, as the
    // process's current directory comes back.
    dir_ = fs::canonical(temp_.path());
    machine_ = createMachine(dir_ / "m", winsys::OsPreset::W2k);
    ASSERT_TRUE(machine_);
    drive_ = dir_ / "m" / "drives" / "C";
    fs::create_directories(dir_ / "host" / "a" / "b");
  }
  fs::path cwdFolder(Cwd cwd) const {
    switch (cwd) {
      case Cwd::Host: return dir_ / "host" / "a" / "b";
      case Cwd::InDrive: return drive_ / "WINNT";
      case Cwd::DriveRoot: return drive_;
    }
    return {};
  }
  // "C:\x" or a host path, or "!" and the reason.
  std::string outcome(std::string_view name) const {
    const winsys::NameResolution resolved = machine_->resolveName(name);
    if (!resolved.name) return "!" + resolved.reason;
    return resolved.name->fullName;
  }

  TempDir temp_;
  fs::path dir_;
  fs::path drive_;
  std::unique_ptr<winsys::Machine> machine_;
};

TEST_F(NameResolutionTest, EveryFormFromEveryCurrentDirectory) {
  for (const NameCase& c : kNameCases) {
    const std::string name = expand(c.name, dir_ / "m", dir_);
    SCOPED_TRACE(name);
    ScopedCwd cwd(cwdFolder(c.cwd));
    for (const bool confined : {false, true}) {
      SCOPED_TRACE(confined ? "confined" : "not confined");
      machine_->setConfinedToDrives(confined);
      const std::string expected = expand(confined && std::string_view(c.confined) != "=" ? c.confined : c.full,
                                          dir_ / "m", dir_);
      const std::string got = outcome(name);
      if (expected.front() == '!') {
        // The reason, which names the name, holds the expected text.
        EXPECT_EQ(got.substr(0, 1), "!") << got;
        EXPECT_NE(got.find(expected.substr(1)), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, expected);
      }
    }
  }
}

// The host path names the same place as the full name, and ends in "/" when
// the name ended in a separator, so a file named with one is not found.
TEST_F(NameResolutionTest, HostPathsFollowTheFullName) {
  fs::create_directories(drive_ / "d");
  std::ofstream(drive_ / "d" / "b.txt") << "x";
  ScopedCwd cwd(drive_ / "WINNT");
  auto file = machine_->resolveName("..\\D\\B.TXT");
  ASSERT_TRUE(file.name) << file.reason;
  EXPECT_EQ(file.name->host, drive_ / "d" / "b.txt");
  EXPECT_EQ(file.name->drive, 'C');
  auto slash = machine_->resolveName("C:\\d\\b.txt\\");
  ASSERT_TRUE(slash.name);
  EXPECT_EQ(slash.name->host, drive_ / "d" / "b.txt" / "");
  EXPECT_FALSE(fs::is_regular_file(slash.name->host));
  auto host = machine_->resolveName((dir_ / "host").string() + "\\A");
  ASSERT_TRUE(host.name);
  EXPECT_EQ(host.name->host, dir_ / "host" / "a");
  EXPECT_EQ(host.name->drive, 0);
}

// A link cannot lead around the guards: where an entry really lies counts.
TEST_F(NameResolutionTest, LinksDoNotLeadAroundTheGuards) {
  fs::create_directory_symlink(dir_ / "m", drive_ / "machine-link");
  fs::create_symlink(dir_ / "m" / "registry.db", drive_ / "db-link");
  fs::create_directory_symlink(dir_ / "host", drive_ / "out");
  fs::create_directory_symlink(dir_ / "m" / "drives" / "C", dir_ / "host" / "c-link");

  EXPECT_EQ(outcome("C:\\machine-link\\machine.ini"), "!'C:\\machine-link\\machine.ini' is one of the machine's own files");
  EXPECT_EQ(outcome("C:\\db-link").substr(0, 1), "!");
  EXPECT_EQ(outcome((dir_ / "host" / "c-link" / "WINNT").string()), "C:\\WINNT");
  EXPECT_EQ(outcome("C:\\out\\a"), "C:\\out\\a");
  machine_->setConfinedToDrives(true);
  EXPECT_EQ(outcome("C:\\out\\a"), "!'C:\\out\\a' lies outside the machine's drives, and names are confined to them");
  EXPECT_EQ(outcome("C:\\WINNT"), "C:\\WINNT");
}

TEST_F(NameResolutionTest, FileOperationsKeepAwayFromTheMachinesFolders) {
  struct Touch {
    fs::path path;
    bool touches;
  };
  const Touch cases[] = {
      {dir_ / "m", true},
      {dir_ / "m" / "registry.db", true},
      {dir_ / "m" / "state" / "recycle", true},
      {dir_ / "m" / "drives", true},
      {dir_, true},  // holds the machine
      {dir_.parent_path(), true},
      {dir_ / "m" / "drives" / "C", false},
      {dir_ / "m" / "drives" / "C" / "WINNT", false},
      {dir_ / "host", false},
      {dir_ / "m2", false},
  };
  for (const Touch& c : cases) EXPECT_EQ(machine_->touchesMachineFiles(c.path), c.touches) << c.path;
}

// Inside a chosen folder (the program's, the script's): relative names only;
// ".." leaves the folder unless names are confined.
TEST_F(NameResolutionTest, NamesInsideAChosenFolder) {
  const fs::path folder = dir_ / "host" / "a" / "b";
  struct InCase {
    const char* name;
    const char* full;
    const char* confined;
  };
  const InCase cases[] = {
      {"part.scr", "{D}/host/a/b/part.scr", "="},
      {"SUB\\part.scr", "{D}/host/a/b/SUB/part.scr", "="},
      {"..\\part.scr", "{D}/host/a/part.scr", "{D}/host/a/b/part.scr"},
      {"..\\..\\..\\m\\registry.db", kOwnFiles, "{D}/host/a/b/m/registry.db"},
      {"C:\\part.scr", "!'C:\\part.scr' is not a relative name", "="},
      {"/etc/passwd", "!'/etc/passwd' is not a relative name", "="},
      {"\\part.scr", "!'\\part.scr' is not a relative name", "="},
  };
  for (const InCase& c : cases) {
    for (const bool confined : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (confined ? " confined" : ""));
      machine_->setConfinedToDrives(confined);
      const auto resolved = machine_->resolveNameIn(folder, c.name);
      const std::string got = resolved.name ? resolved.name->fullName : "!" + resolved.reason;
      std::string expected = expand(confined && std::string_view(c.confined) != "=" ? c.confined : c.full,
                                    dir_ / "m", dir_);
      if (expected.front() == '!' && expected[1] != '\'') {  // a reason's tail, not the whole reason
        EXPECT_NE(got.find(expected.substr(1)), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, expected);
      }
    }
  }
  // A folder on a drive: ".." stops at the drive's root.
  machine_->setConfinedToDrives(false);
  EXPECT_EQ(machine_->resolveNameIn(drive_ / "WINNT", "..\\..\\x.scr").name->fullName, "C:\\x.scr");
}

TEST_F(NameResolutionTest, MachineIniCanConfineScripts) {
  EXPECT_FALSE(machine_->scriptsConfinedToDrives());
  EXPECT_FALSE(machine_->confinedToDrives());
  const fs::path ini = dir_ / "m" / "machine.ini";
  const std::string original = readFile(ini);
  std::ofstream(ini, std::ios::app) << "[Scripts]\nConfineToDrives=yes\n";
  std::string error;
  auto confined = winsys::Machine::open(dir_ / "m", &error);
  ASSERT_TRUE(confined) << error;
  EXPECT_TRUE(confined->scriptsConfinedToDrives());
  EXPECT_FALSE(confined->confinedToDrives()) << "the script runner switches it on, not the opening";
  // A drive change rewrites machine.ini and keeps the setting.
  ASSERT_EQ(confined->setDrive({'E', winsys::DriveType::Remote, dir_ / "host"}), winsys::ERROR_SUCCESS);
  auto reopened = winsys::Machine::open(dir_ / "m", &error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_TRUE(reopened->scriptsConfinedToDrives());

  std::ofstream(ini, std::ios::trunc) << original << "[Scripts]\nConfineToDrives=perhaps\n";
  EXPECT_FALSE(winsys::Machine::open(dir_ / "m", &error));
  EXPECT_NE(error.find("[Scripts] ConfineToDrives must be yes or no"), std::string::npos) << error;
}

}  // namespace
