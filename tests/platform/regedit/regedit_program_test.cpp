// The regedit program itself on a real machine: import with /s, the question
// without a terminal, refusal of a bad file, export.
#include <sys/wait.h>

#include <cstdio>

#include "regedit_fixture.h"
#include "winsys/machine.h"

namespace regfile::testing {
namespace {

using namespace winsys;

// Runs the regedit program as a child process against a machine created in a temporary directory,
// and checks its exit code, its output and what it left behind. Each test writes .reg files beside
// the machine, builds a command line and calls runRegedit, then opens the machine again to read
// the values back. Nothing is shared in memory with the program, so the results show what it
// really stored. The exit codes checked are 0 for success, 1 for a refused or failed operation and
// 2 for wrong usage.
struct RunResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs regedit with `args`, stdin from /dev/null (no terminal).
RunResult runRegedit(const std::string& args) {
  // A shell reads this line, so callers must put single quotes around paths and keys with
  // backslashes.
  std::string command = std::string(REGEDIT_PROGRAM) + " " + args + " </dev/null 2>&1";
  RunResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // Called after the output has been read to its end, since a child facing a full pipe would wait
  // for a reader. It waits for the child and gives its wait status.
  int status = ::pclose(pipe);
  // A child killed by a signal has no exit code. It gets -1, which no test expects, so a crash
  // cannot pass for a refusal.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class RegeditProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A subdirectory, so the .reg files the tests write lie next to the machine and not inside it.
    machineDir = dir.path() / "machine";
    InitOptions options;
    // The preset decides the default export format and the bounds on names, and the tests below
    // rely on both.
    options.os = OsPreset::W2k;
    std::string error;
    ASSERT_TRUE(Machine::create(machineDir, options, &error)) << error;
  }
  std::string machineArg() const { return "--machine '" + machineDir.string() + "'"; }
  std::optional<std::string> stringAt(const std::string& path, const std::string& name) {
    std::string error;
    // Opened anew on each call and released on return, so it sees what the last run wrote and is
    // closed before the next run starts.
    auto machine = Machine::open(machineDir, &error);
    EXPECT_TRUE(machine) << error;
    if (!machine) return std::nullopt;
    HKEY key = 0;
    if (machine->registry().openKey(HKEY_LOCAL_MACHINE, path, KEY_READ, &key)) return std::nullopt;
    RegKey closer(machine->registry(), key);
    RegValue value;
    if (machine->registry().queryValue(key, name, &value)) return std::nullopt;
    // Numbers come back as decimal text, so dword:00000003 reads as "3".
    return regValueAsString(value);
  }

  TempDir dir;
  std::filesystem::path machineDir;
};

TEST_F(RegeditProgram, ImportsSilentlyExportsAndRefusesBadFiles) {
  std::filesystem::path good = dir.path() / "good.reg";
  writeFile(good, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n\"Version\"=\"2.1\"\r\n\"Count\"=dword:00000003\r\n");

  // Without /s and without a terminal the answer is No: nothing imported.
  RunResult asked = runRegedit(machineArg() + " '" + good.string() + "'");
  EXPECT_EQ(asked.exitCode, 1) << asked.output;
  EXPECT_NE(asked.output.find("Are you sure you want to add the information in " + good.string() + " to the registry?"),
            std::string::npos)
      << asked.output;
  EXPECT_NE(asked.output.find("was not added"), std::string::npos) << asked.output;
  EXPECT_FALSE(stringAt("SOFTWARE\\Acme", "Version"));

  RunResult silent = runRegedit(machineArg() + " /s '" + good.string() + "'");
  EXPECT_EQ(silent.exitCode, 0) << silent.output;
  // With /s a successful import must print nothing at all, neither a question nor a report.
  EXPECT_EQ(silent.output, "");
  EXPECT_EQ(stringAt("SOFTWARE\\Acme", "Version"), "2.1");
  EXPECT_EQ(stringAt("SOFTWARE\\Acme", "Count"), "3");

  std::filesystem::path bad = dir.path() / "bad.reg";
  writeFile(bad, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n\"Version\"=\"9.9\"\r\n\"Count\"=dword:xyz\r\n");
  // The capital letter is on purpose: options are taken in either case.
  RunResult refused = runRegedit(machineArg() + " /S '" + bad.string() + "'");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("line 5: \"dword:\" needs 1 to 8 hexadecimal digits"), std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find("Nothing was imported"), std::string::npos) << refused.output;
  EXPECT_EQ(stringAt("SOFTWARE\\Acme", "Version"), "2.1");

  // A Windows 2000 machine exports Unicode; /a gives REGEDIT4.
  std::filesystem::path unicode = dir.path() / "unicode.reg";
  RunResult exported = runRegedit(machineArg() + " /e '" + unicode.string() + "' 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme'");
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_EQ(readFile(unicode).substr(0, 2), "\xFF\xFE");
  std::filesystem::path ansi = dir.path() / "ansi.reg";
  // This key is not quoted, so the shell halves the doubled backslashes left after C++ has read
  // the literal. The short root HKLM must appear under its full name in the file.
  ASSERT_EQ(runRegedit(machineArg() + " /a /e '" + ansi.string() + "' HKLM\\\\SOFTWARE\\\\Acme").exitCode, 0);
  EXPECT_EQ(readFile(ansi),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n\"Version\"=\"2.1\"\r\n"
            "\"Count\"=dword:00000003\r\n\r\n");

  // The whole registry: export, import, export again gives the same file.
  std::filesystem::path all = dir.path() / "all.reg";
  std::filesystem::path again = dir.path() / "again.reg";
  ASSERT_EQ(runRegedit(machineArg() + " /e '" + all.string() + "'").exitCode, 0);
  // The import goes into the machine the file came from, so it writes over what is already there
  // and must change nothing.
  ASSERT_EQ(runRegedit(machineArg() + " /s '" + all.string() + "'").exitCode, 0);
  ASSERT_EQ(runRegedit(machineArg() + " /e '" + again.string() + "'").exitCode, 0);
  EXPECT_EQ(readFile(all), readFile(again));
  // Two missing or empty files would also compare equal, so the size shows that there was
  // something to compare.
  EXPECT_GT(readFile(all).size(), 1000u);
}

TEST_F(RegeditProgram, UsageErrors) {
  // No file and no option: the program must stop at its arguments, before it has anything to
  // import.
  RunResult none = runRegedit(machineArg());
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.output.find("no file given"), std::string::npos);
  RunResult unknown = runRegedit(machineArg() + " /x file.reg");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.output.find("unknown option /x"), std::string::npos) << unknown.output;
  // An absent file is not a usage error: the command line is right, so the code is 1 and not 2.
  RunResult missing = runRegedit(machineArg() + " /s '" + (dir.path() / "absent.reg").string() + "'");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("Error opening the file"), std::string::npos) << missing.output;
}

// What goes wrong is named, in whole sentences (never "denied.."), and
// nothing is imported.
TEST_F(RegeditProgram, RefusalsNameWhatIsWrong) {
  struct Case {
    const char* what;
    std::string args;
    const char* says;
  };
  std::filesystem::path tooLong = dir.path() / "long-name.reg";
  writeFile(tooLong, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n\"v\"=\"1\"\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(300, 'k') + "]\r\n");
  // /dev/zero never ends, so the program must give up without reading to the end of its input. The
  // long name is cut short in the message, while its full length is still reported.
  const Case cases[] = {
      {"a folder", "/s '" + dir.path().string() + "'", "it is a folder, not a registry file. Nothing was imported."},
      {"an endless device", "/s /dev/zero", "line 1: not a registry file"},
      {"a name longer than the machine takes", "/s '" + tooLong.string() + "'",
       "line 5: the key name \"kkkkkkkkkkkkkkkkkkkkkkkk...\" is 300 characters long; a key name has at most 255."},
      {"a missing file", "/s '" + (dir.path() / "absent.reg").string() + "'",
       "Error opening the file. The system cannot find the file specified. Nothing was imported."},
      {"an export into a folder", "/e '" + dir.path().string() + "'", "it is a folder"},
      {"an export of a missing key", "/e '" + (dir.path() / "out.reg").string() + "' 'HKLM\\SOFTWARE\\Nowhere'",
       "the key HKLM\\SOFTWARE\\Nowhere does not exist."},
  };
  for (const Case& c : cases) {
    RunResult run = runRegedit(machineArg() + " " + c.args);
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    // Catches a message that adds its own period to a system text that already has one, here at
    // the end of a line and below in the middle of the text.
    EXPECT_EQ(run.output.find("..\n"), std::string::npos) << c.what << ": " << run.output;
    EXPECT_EQ(run.output.find(".. "), std::string::npos) << c.what << ": " << run.output;
    // None of these cases is about rights, so this general text would hide the real reason.
    EXPECT_EQ(run.output.find("Access is denied"), std::string::npos) << c.what << ": " << run.output;
  }
  EXPECT_FALSE(stringAt("SOFTWARE\\Acme", "v"));
  // A failed export must not leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.reg"));
}

TEST_F(RegeditProgram, AValueNameOfTheNinetyFiveFamilyBoundOnlyOnThatFamily) {
  // 300 characters: more than a Windows 98 value name holds, fine on NT.
  std::filesystem::path file = dir.path() / "name300.reg";
  writeFile(file, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n\"" + std::string(300, 'n') +
                      "\"=\"1\"\r\n");
  // The first machine is Windows 2000, where 300 is far below the bound of 16383.
  RunResult onNt = runRegedit(machineArg() + " /s '" + file.string() + "'");
  EXPECT_EQ(onNt.exitCode, 0) << onNt.output;
  EXPECT_EQ(stringAt("SOFTWARE\\Acme", std::string(300, 'n')), "1");

  std::filesystem::path win98 = dir.path() / "win98";
  InitOptions options;
  options.os = OsPreset::Win98;
  std::string error;
  ASSERT_TRUE(Machine::create(win98, options, &error)) << error;
  // The same file with another machine: the bound must come from the machine named on the command
  // line, not from the file or the program.
  RunResult on98 = runRegedit("--machine '" + win98.string() + "' /s '" + file.string() + "'");
  EXPECT_EQ(on98.exitCode, 1) << on98.output;
  EXPECT_NE(on98.output.find("line 4: the value name"), std::string::npos) << on98.output;
  EXPECT_NE(on98.output.find("at most 255"), std::string::npos) << on98.output;
}

}  // namespace
}  // namespace regfile::testing
