// Confined runs (--confine) against what used to get out of them: a
// wildcard whose matches are links to a file off the machine or to
// machine.ini, a folder copied with such a link inside it, and programs
// found on the host's PATH (RUNW,sh -c ..., a bare name only the host has).
// Beside each attack, the ordinary confined work that must still be done.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecret = "host secret 4711";

class ConfinedRunTest : public FreshMachineTest {
 protected:
  void SetUp() override {
    FreshMachineTest::SetUp();
    machineDir_ = testRoot_ / "machine";
    outside_ = testRoot_ / "outside";
    write(outside_ / "secret.txt", kSecret);
    data_ = host("C:\\data");
    write(data_ / "a.txt", "a");
    write(data_ / "b.txt", "b");
  }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  }
  static void executable(const fs::path& file, const std::string& script) {
    write(file, script);
    fs::permissions(file, fs::perms::owner_all);
  }

  ScriptRun runConfined(const std::string& script, bool confined = true) {
    static int counter = 0;
    const fs::path file = root_ / ("confined" + std::to_string(++counter) + ".scr");
    std::ofstream(file, std::ios::binary) << script;
    TarvexStartup startup = defaultStartup(file);
    startup.confineToDrives = confined;
    ScriptRun run = prepareWith(std::move(startup));
    finish(run);
    return run;
  }
  static std::optional<std::string> fatalLine(const ScriptRun& run) {
    for (const std::string& line : run.log())
      if (line.rfind("FATAL ERROR ", 0) == 0) return line;
    return std::nullopt;
  }
  // Whether any file below `folder` (not a link to one) holds the outside
  // secret.
  static bool secretBelow(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink() && it->is_regular_file() && readFile(it->path()).find(kSecret) != std::string::npos)
        return true;
    return false;
  }

  fs::path machineDir_;
  fs::path outside_;
  fs::path data_;
};

struct WildcardAttack {
  const char* name;
  const char* linkName;  // the link C:\data\<linkName>
  bool toMachineIni;     // else to the file off the machine
  std::string script;
  bool confined;
  const char* refusal;   // the fatal line
};

class WildcardAttackTest : public ConfinedRunTest, public ::testing::WithParamInterface<WildcardAttack> {};

// Every wildcard command refuses a pattern one of whose matches leads where
// the match's own name may not go, and does nothing at all: no match is
// copied, moved or deleted, the outside file is not read, the link stays.
TEST_P(WildcardAttackTest, IsRefusedWholeAndReadsNothing) {
  const WildcardAttack& c = GetParam();
  const fs::path target = c.toMachineIni ? machineDir_ / "machine.ini" : outside_ / "secret.txt";
  const std::string before = readFile(target);
  link(target, data_ / c.linkName);

  // The same match given by its own name is refused with the same words.
  const std::string single = "FILE_EXISTS,C:\\data\\" + std::string(c.linkName);
  ScriptRun byName = runConfined(single, c.confined);
  EXPECT_EQ(fatalLine(byName), "FATAL ERROR FILE_EXISTS: " + std::string(c.refusal));

  ScriptRun run = runConfined(c.script + "\n#AFTER,1", c.confined);
  EXPECT_EQ(run.status, kExitFatal);
  EXPECT_FALSE(run.var("AFTER"));
  const std::string keyword = c.script.substr(0, c.script.find(','));
  EXPECT_EQ(fatalLine(run), "FATAL ERROR " + keyword + ": " + c.refusal);

  EXPECT_FALSE(fs::exists(host("C:\\dest"))) << "nothing copied or moved, not even the ordinary matches";
  EXPECT_FALSE(secretBelow(host("C:\\")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data_ / c.linkName)));
  EXPECT_EQ(readFile(data_ / "a.txt"), "a");
  EXPECT_EQ(readFile(data_ / "b.txt"), "b");
  EXPECT_EQ(readFile(target), before);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WildcardAttackTest,
    ::testing::Values(
        WildcardAttack{"CopyOutside", "out.txt", false, "FILE_COPY,C:\\data\\*.*,C:\\dest", true,
                       "'C:\\data\\out.txt' lies outside the machine's drives, and names are confined to them"},
        WildcardAttack{"CopyMachineIni", "conf.ini", true, "FILE_COPY,C:\\data\\*.*,C:\\dest", true,
                       "'C:\\data\\conf.ini' is one of the machine's own files"},
        // The machine's own files are refused in a run that is not confined too.
        WildcardAttack{"CopyMachineIniUnconfined", "conf.ini", true, "FILE_COPY,C:\\data\\*.*,C:\\dest", false,
                       "'C:\\data\\conf.ini' is one of the machine's own files"},
        WildcardAttack{"CopyOutsideByQuestionMark", "c.txt", false, "FILE_COPY,C:\\DATA\\?.TXT,C:\\dest", true,
                       "'C:\\data\\c.txt' lies outside the machine's drives, and names are confined to them"},
        WildcardAttack{"MoveOutside", "out.txt", false, "FILE_MOVE,C:\\data\\*.txt,C:\\dest", true,
                       "'C:\\data\\out.txt' lies outside the machine's drives, and names are confined to them"},
        WildcardAttack{"DeleteOutside", "out.txt", false, "FILE_DEL,C:\\data\\*.*,NOCONFIRMATION", true,
                       "'C:\\data\\out.txt' lies outside the machine's drives, and names are confined to them"},
        WildcardAttack{"DeleteMachineIni", "conf.ini", true, "FILE_DEL,C:\\data\\*.ini,NOCONFIRMATION", true,
                       "'C:\\data\\conf.ini' is one of the machine's own files"},
        WildcardAttack{"RenameOutside", "out.txt", false, "FILE_REN,C:\\data\\o*.txt,new.txt", true,
                       "'C:\\data\\out.txt' lies outside the machine's drives, and names are confined to them"},
        // The existence test's first match would tell what lies outside.
        WildcardAttack{"ExistsOutside", "0.txt", false, "FILE_EXISTS,C:\\data\\*.txt", true,
                       "'C:\\data\\0.txt' lies outside the machine's drives, and names are confined to them"}),
    [](const auto& info) { return std::string(info.param.name); });

// A confined wildcard copy still copies what lies on the drives, a link
// that stays on them included (as the file it leads to).
TEST_F(ConfinedRunTest, WildcardCopyOfOrdinaryMatchesWorks) {
  write(host("C:\\other\\c.txt"), "c");
  link(host("C:\\other\\c.txt"), data_ / "c.txt");
  ScriptRun run = runConfined("FILE_COPY,C:\\data\\*.txt,C:\\dest,NOCONFIRMMKDIR,SILENT\n#AFTER,1");
  EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run.log());
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_EQ(readFile(host("C:\\dest\\a.txt")), "a");
  EXPECT_EQ(readFile(host("C:\\dest\\b.txt")), "b");
  EXPECT_EQ(readFile(host("C:\\dest\\c.txt")), "c");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(host("C:\\dest\\c.txt"))));
}

// A folder copied by its name with a link off the machine inside: the copy
// stops at the link without reading it (the shell's own error, which the
// script does not examine), and nothing outside reaches the drive.
TEST_F(ConfinedRunTest, FolderCopyStopsAtALinkOffTheMachine) {
  link(outside_ / "secret.txt", data_ / "sub" / "z-out.txt");
  link(outside_, data_ / "sub" / "z-folder");
  ScriptRun run = runConfined("FILE_COPY,C:\\data,C:\\dest,NOCONFIRMMKDIR,SILENT,NOERRORUI\n#AFTER,1");
  EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run.log());
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_FALSE(secretBelow(host("C:\\dest")));
  EXPECT_FALSE(fs::exists(host("C:\\dest\\data\\sub\\z-out.txt")));
  // The same folder copied in a run that is not confined takes the file.
  ScriptRun free = runConfined("FILE_COPY,C:\\data,C:\\free,NOCONFIRMMKDIR,SILENT,NOERRORUI", false);
  EXPECT_EQ(free.status, 0);
  EXPECT_TRUE(secretBelow(host("C:\\free")));
}

// Programs. PATH gets a folder of the host's with a program only it has;
// RUNW and START of it, and of sh, must not run anything while confined.
class ConfinedProgramTest : public ConfinedRunTest {
 protected:
  void SetUp() override {
    ConfinedRunTest::SetUp();
    hostBin_ = testRoot_ / "hostbin";
    marker_ = testRoot_ / "ran.txt";
    executable(hostBin_ / "hostonly", "#!/bin/sh\necho ran > '" + marker_.string() + "'\n");
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (hostBin_.string() + ":" + savedPath_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    ConfinedRunTest::TearDown();
  }

  fs::path hostBin_;
  fs::path marker_;
  std::string savedPath_;
};

struct ProgramAttack {
  const char* name;
  std::string script;  // %M stands for the marker's host path
  const char* fatal;
};

class HostProgramTest : public ConfinedProgramTest, public ::testing::WithParamInterface<ProgramAttack> {};

TEST_P(HostProgramTest, IsNotFoundWhileConfined) {
  std::string script = GetParam().script;
  for (std::size_t at = script.find("%M"); at != std::string::npos; at = script.find("%M"))
    script.replace(at, 2, marker_.string());
  ScriptRun run = runConfined(script + "\n#AFTER,1");
  EXPECT_EQ(run.status, kExitFatal);
  EXPECT_FALSE(run.var("AFTER"));
  EXPECT_EQ(fatalLine(run), std::string("FATAL ERROR ") + GetParam().fatal);
  EXPECT_FALSE(fs::exists(marker_)) << "a host program ran";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HostProgramTest,
    ::testing::Values(
        ProgramAttack{"RunwSh", "RUNW,sh -c \"echo ran > '%M'\"",
                      "Run and Wait not completed: no program 'sh' on the machine's drives or among the "
                      "package's own, and programs are confined to them"},
        ProgramAttack{"RunwHostOnly", "RUNW,hostonly",
                      "Run and Wait not completed: no program 'hostonly' on the machine's drives or among the "
                      "package's own, and programs are confined to them"},
        ProgramAttack{"StartHostOnly", "START,hostonly",
                      "Unable to Start application: no program 'hostonly' on the machine's drives or among the "
                      "package's own, and programs are confined to them"},
        ProgramAttack{"StartSh", "START,sh,-c \"echo ran > '%M'\"",
                      "Unable to Start application: no program 'sh' on the machine's drives or among the "
                      "package's own, and programs are confined to them"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --confine the same bare name is found on PATH and runs: the
// test above would see it.
TEST_F(ConfinedProgramTest, TheHostProgramRunsWhenNotConfined) {
  ScriptRun run = runConfined("RUNW,hostonly\n#AFTER,1", false);
  EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run.log());
  EXPECT_EQ(readFile(marker_), "ran\n");
}

// A program on the machine's drive named "sh" that is a link to the host's
// shell is off the drives and not found either.
TEST_F(ConfinedProgramTest, AProgramOnTheDriveThatLinksToTheHostIsNotFound) {
  link("/bin/sh", host(machine().windowsDirectory() + "\\sh.exe"));
  ScriptRun run = runConfined("RUNW,sh -c \"echo ran > '" + marker_.string() + "'\"");
  EXPECT_EQ(run.status, kExitFatal);
  EXPECT_FALSE(fs::exists(marker_));
}

// Confined runs still run the programs of the machine's drives: by full
// name, and by bare name from the Windows directory.
TEST_F(ConfinedProgramTest, ProgramsOnTheDrivesRun) {
  const fs::path second = testRoot_ / "second.txt";
  executable(host("C:\\tools\\mark.exe"), "#!/bin/sh\necho ran > '" + marker_.string() + "'\n");
  executable(host(machine().windowsDirectory() + "\\mark2.exe"), "#!/bin/sh\necho two > '" + second.string() + "'\n");
  ScriptRun run = runConfined("RUNW,C:\\tools\\mark.exe\nRUNW,mark2\n#AFTER,1");
  EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run.log());
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_EQ(readFile(marker_), "ran\n");
  EXPECT_EQ(readFile(second), "two\n");
}

}  // namespace
}  // namespace tarvex::test
