// The registry commands as a plain user, what regedit exports after a script
// ran, and the RunOnce entry a restart of the machine runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "registry_fixture.h"

namespace tarvex::test {
namespace {

// Runs scripts in three settings: on the machine directory opened without administrator rights,
// ahead of a regedit export that is compared as one text, and ahead of a restart that carries out
// RunOnce entries. In the first setting the fixture swaps the active machine for the length of a
// test. The other two add a helper to the common fixture: one starts regedit in the shell and
// reads its file back, one installs a small program whose log shows when it ran and with which
// arguments.
constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Binary mode keeps the \r\n of an export as it is. A file that cannot be opened gives an empty
// string, so a missing log or export shows up as a failed comparison in the test.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the scripts of a test on the same machine opened as a plain user.
class PlainUserTest : public RegistryScriptTest {
 protected:
  // The variable is set before the second Machine is opened, and isAdministrator proves that it
  // took effect. If an assertion here fails, GoogleTest skips the test body but still calls
  // TearDown, which therefore has to cope with an empty plain_.
  void SetUp() override {
    RegistryScriptTest::SetUp();
    const char* old = std::getenv("WINSYS_PLAIN_USER");
    // Copied into a string at once, because a later setenv may invalidate the pointer that getenv
    // returned.
    if (old) oldPlainUser_ = old;
    ::setenv("WINSYS_PLAIN_USER", "1", 1);
    std::string error;
    plain_ = winsys::Machine::open(testRoot_ / "machine", &error);
    ASSERT_TRUE(plain_) << error;
    ASSERT_FALSE(plain_->isAdministrator());
    activeMachine_ = plain_.get();
  }
  void TearDown() override {
    // The pointer goes back to the fixture's own machine before plain_ is destroyed; in the other
    // order activeMachine_ would dangle while the base class cleans up.
    activeMachine_ = testMachine_.get();
    plain_.reset();
    // The optional tells a variable that was unset from one that was set to an empty text, so
    // later tests find the environment as it was.
    if (oldPlainUser_) {
      ::setenv("WINSYS_PLAIN_USER", oldPlainUser_->c_str(), 1);
    } else {
      ::unsetenv("WINSYS_PLAIN_USER");
    }
    RegistryScriptTest::TearDown();
  }

  std::unique_ptr<winsys::Machine> plain_;
  std::optional<std::string> oldPlainUser_;
};

// The four bytes are the text 2.1 with its terminating zero, the form in which a REG_SZ is stored.
const Preset kMachineVersion = {winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme", "Version",
                                {winsys::REG_SZ, {'2', '.', '1', 0}}};

// The refused REG_KEY_OPEN sets ErrorFlag without ending the run and still leaves its path for the
// value commands, which is why the read after it can find the key.
TEST_F(PlainUserTest, MachineKeysOpenReadOnlyAndWritesUnderThemAreFatal) {
  put(kMachineVersion);
  // REG_KEY_OPEN asks for a key it may change: refused. The value commands
  // open without creation and fall back to read access, so reading works and
  // writing is refused by the system.
  ScriptRun r = run(
      "REG_SET_ROOT,HKLM\nREG_KEY_OPEN,SOFTWARE\\Acme\n"
      "REG_VAL_READ,STRING,Version\n#READ,#REGVALUE\nREG_VAL_WRITE,STRING,Version,3.0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ui->boxes, std::vector<std::string>{"Tarvex|FATAL ERROR REG_VAL_WRITE"});
  EXPECT_TRUE(r.form->ErrorFlag) << "REG_KEY_OPEN could not open the key for writing";
  EXPECT_EQ(r.var("READ"), "2.1");
  EXPECT_EQ(r.var("REGVALUE"), "2.1") << "REGVALUE of the read, not of the refused write";
  EXPECT_EQ(value(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme", "Version"), kMachineVersion.value);
}

// ONERROR,DELETE would jump over the assignment of yes if REG_VAL_EXIST had set the flag. EXISTS
// being yes thus shows that the lookup worked on the read-only key, and the flag at the end comes
// from REG_VAL_DEL.
TEST_F(PlainUserTest, ValueDeletionUnderAReadOnlyKeySetsErrorFlag) {
  put(kMachineVersion);
  // ONERROR clears the flag that the refused REG_KEY_OPEN set.
  ScriptRun r = run("REG_SET_ROOT,HKLM\nREG_KEY_OPEN,SOFTWARE\\Acme\nONERROR,NEXT\n:NEXT\n"
                    "REG_VAL_EXIST,Version\n#EXISTS,#NULL\nONERROR,DELETE\n#EXISTS,yes\n:DELETE\nREG_VAL_DEL,Version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.var("EXISTS"), "yes");
  EXPECT_TRUE(r.form->ErrorFlag);
  EXPECT_EQ(value(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme", "Version"), kMachineVersion.value);
}

TEST_F(PlainUserTest, KeyCreationUnderTheMachineIsFatal) {
  ScriptRun r = run("REG_SET_ROOT,HKLM\nREG_KEY_CREATE,SOFTWARE\\Acme");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ui->boxes, std::vector<std::string>{"Tarvex|FATAL ERROR REG KEY NOT CREATED"});
  // The path is recorded even though the key could not be created.
  EXPECT_EQ(r.form->RegistryKeyPath, "SOFTWARE\\Acme");
  EXPECT_FALSE(keyExists(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme"));
}

TEST_F(PlainUserTest, KeyDeletionUnderTheMachineSetsErrorFlag) {
  put({winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme\\Sub", "v", {winsys::REG_DWORD, dwordBytes(1)}});
  ScriptRun r = run("REG_SET_ROOT,HKLM\nREG_KEY_EXIST,SOFTWARE\\Acme\nONERROR,DELETE\n#EXISTS,yes\n:DELETE\n"
                    "REG_KEY_DEL,SOFTWARE\\Acme");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.var("EXISTS"), "yes") << "the key opens for reading";
  EXPECT_TRUE(r.form->ErrorFlag);
  // The subkey is still there, so the refusal came before the deletion reached the lower level.
  EXPECT_TRUE(keyExists(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme\\Sub"));
}

TEST_F(PlainUserTest, TheUsersOwnKeysStayWritable) {
  ScriptRun r = run("REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Acme\nREG_VAL_WRITE,INTEGER,N,4");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.form->ErrorFlag);
  EXPECT_EQ(value(winsys::HKEY_CURRENT_USER, "Software\\Acme", "N"), (Stored{winsys::REG_DWORD, dwordBytes(4)}));
}

// The program file exists, so the command gets past its file check and fails at the registry: the
// box says RUNONCE and not Invalid file for RUNONCE.
TEST_F(PlainUserTest, RunOnceCannotBeWrittenAndIsFatal) {
  writeMachineFile("C:\\Setup\\setup.exe", "program");
  ScriptRun r = run("RUNONCE,Acme,C:\\Setup\\setup.exe,/S");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ui->boxes, std::vector<std::string>{"Tarvex|FATAL ERROR RUNONCE"});
  EXPECT_FALSE(value(winsys::HKEY_LOCAL_MACHINE, kRunOnce, "Acme"));
}

// --- what regedit sees -----------------------------------------------------------------------

class RegeditExportTest : public RegistryScriptTest {
 protected:
  // Exports `key` in the REGEDIT4 form with the regedit program on this
  // test's machine; the file's text, or the program's output on failure.
  std::string exportKey(const std::string& key) {
    const auto file = testRoot_ / "export.reg";
    const auto output = testRoot_ / "regedit-output.txt";
    // Single quotes keep the shell from touching the backslashes of the key and blanks in the
    // paths. Input comes from /dev/null so that the program cannot wait for an answer, and 2>&1
    // follows the redirection of the output so that both streams land in one file.
    const std::string command = std::string("'") + REGEDIT_PROGRAM + "' --machine '" + (testRoot_ / "machine").string() +
                                "' /a /e '" + file.string() + "' '" + key + "' </dev/null >'" + output.string() +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. The check
    // is an EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(output);
    return readText(file);
  }
};

TEST_F(RegeditExportTest, EveryTypeAsTheRegistryEditorShowsIt) {
  ScriptRun r = run(
      "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,\\Software\\Acme\\Driver\n"
      "REG_VAL_WRITE,INTEGER,Count,-5\n"
      "REG_VAL_WRITE,INTEGER,Mask,$FF\n"
      "REG_VAL_WRITE,BOOLEAN,Enabled,TRUE\n"
      "REG_VAL_WRITE,BOOLEAN,Verbose,True\n"
      "REG_VAL_WRITE,BINARY,Raw,ABC\n"
      "REG_VAL_WRITE,STRING,Path,C:\\Program Files\\Acme\n"
      "REG_VAL_WRITE,DATE,Installed,12/15/2026\n"
      "REG_VAL_WRITE,TIME,At,06:00:00\n"
      "REG_VAL_WRITE,DATETIME,Stamp,12/29/1899 06:00:00\n"
      "REG_VAL_WRITE,FLOAT,Ratio,3.5\n");
  ASSERT_EQ(r.status, 0) << (r.ui->boxes.empty() ? "" : r.ui->boxes.front());
  const std::string exported = exportKey("HKEY_CURRENT_USER\\Software\\Acme");
  // One comparison covers order, line ends and bytes. The number -5 is fffffffb in 32 bits, and
  // True in mixed case stores 0. The 8-byte values are doubles with the low byte first: 46371 days
  // for 12/15/2026, 0.25 for six o'clock, -1.25 for the day before the epoch at six, and 3.5.
  const std::string expected =
      "REGEDIT4\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Acme]\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Acme\\Driver]\r\n"
      "\"Count\"=dword:fffffffb\r\n"
      "\"Mask\"=dword:000000ff\r\n"
      "\"Enabled\"=dword:00000001\r\n"
      "\"Verbose\"=dword:00000000\r\n"
      "\"Raw\"=hex:41,42,43\r\n"
      "\"Path\"=\"C:\\\\Program Files\\\\Acme\"\r\n"
      "\"Installed\"=hex:00,00,00,00,60,a4,e6,40\r\n"
      "\"At\"=hex:00,00,00,00,00,00,d0,3f\r\n"
      "\"Stamp\"=hex:00,00,00,00,00,00,f4,bf\r\n"
      "\"Ratio\"=hex:00,00,00,00,00,00,0c,40\r\n"
      "\r\n";
  EXPECT_EQ(exported, expected);
}

// --- a restart runs the entry once ---------------------------------------------------------------

class RunOnceRestartTest : public RegistryScriptTest {
 protected:
  // A program on the machine that appends its arguments to a host file.
  void writeRecorder(const std::string& windowsPath) {
    // The program appends, so a second run would add a second line; $* joins its arguments with
    // single blanks.
    writeMachineFile(windowsPath, "#!/bin/sh\necho \"ran $*\" >> '" + log().string() + "'\n", true);
  }
  std::filesystem::path log() { return testRoot_ / "ran.txt"; }
};

TEST_F(RunOnceRestartTest, TheEntryRunsAtTheNextRestartExactlyOnce) {
  writeRecorder("C:\\Setup\\setup.exe");
  ScriptRun r = run("RUNONCE,AcmeSetup,C:\\Setup\\setup.exe,/S");
  ASSERT_EQ(r.status, 0);

  const winsys::RestartReport first = winsys::restartMachine(machine());
  ASSERT_EQ(first.entries.size(), 1u);
  EXPECT_EQ(first.entries[0].valueName, "AcmeSetup");
  EXPECT_EQ(first.entries[0].commandLine, "C:\\Setup\\setup.exe /S");
  EXPECT_TRUE(first.allSucceeded());
  EXPECT_EQ(readText(log()), "ran /S\n");
  EXPECT_FALSE(value(winsys::HKEY_LOCAL_MACHINE, kRunOnce, "AcmeSetup"));

  // The first restart removed the entry, so this one has nothing to run and the log stays as it
  // was.
  const winsys::RestartReport second = winsys::restartMachine(machine());
  EXPECT_TRUE(second.entries.empty());
  EXPECT_EQ(readText(log()), "ran /S\n");
}

TEST_F(RunOnceRestartTest, AProgramPathWithBlanksRunsWithoutQuotes) {
  writeRecorder("C:\\Program Files\\Acme Driver\\install.exe");
  ScriptRun r = run("RUNONCE,Acme,C:\\Program Files\\Acme Driver\\install.exe,/quiet /log");
  ASSERT_EQ(r.status, 0);
  // The length 53 is 40 for the path, 12 for the arguments with their leading blanks and 1 for the
  // zero. Without a length the string would end before that zero.
  EXPECT_EQ(value(winsys::HKEY_LOCAL_MACHINE, kRunOnce, "Acme"),
            (Stored{winsys::REG_SZ, bytesOf(std::string("C:\\Program Files\\Acme Driver\\install.exe /quiet /log\0", 53))}));

  const winsys::RestartReport report = winsys::restartMachine(machine());
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].result.status, winsys::ERROR_SUCCESS) << winsys::win32ErrorText(report.entries[0].result.status);
  EXPECT_EQ(readText(log()), "ran /quiet /log\n");
}

TEST_F(RunOnceRestartTest, AShorterProgramNameCannotTakeTheEntryOver) {
  // C:\Program.exe and C:\Program Files\Acme.exe would be run first by a
  // search that tries the shortest name; the program meant runs instead.
  writeRecorder("C:\\Program Files\\Acme Driver\\install.exe");
  // Both decoys can run and write to the same log, so choosing either would change the reported
  // program as well as the log text.
  writeMachineFile("C:\\Program.exe", "#!/bin/sh\necho planted >> '" + log().string() + "'\n", true);
  writeMachineFile("C:\\Program Files\\Acme.exe", "#!/bin/sh\necho planted >> '" + log().string() + "'\n", true);
  ScriptRun r = run("RUNONCE,Acme,C:\\Program Files\\Acme Driver\\install.exe,/quiet");
  ASSERT_EQ(r.status, 0);
  const winsys::RestartReport report = winsys::restartMachine(machine());
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].result.program, host("C:\\Program Files\\Acme Driver\\install.exe"));
  EXPECT_EQ(readText(log()), "ran /quiet\n");
}

TEST_F(RunOnceRestartTest, ArgumentsWithBlanksAfterAProgramWithBlanks) {
  writeRecorder("C:\\Program Files\\Acme Driver\\install.exe");
  ScriptRun r = run("RUNONCE,Acme,C:\\Program Files\\Acme Driver\\install.exe,\"C:\\My Files\\log.txt\"  /q");
  ASSERT_EQ(r.status, 0);
  const winsys::RestartReport report = winsys::restartMachine(machine());
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_TRUE(report.allSucceeded());
  // The quotes and the second blank before /q are gone: the command line was split into arguments,
  // which the recorder joined again with single blanks.
  EXPECT_EQ(readText(log()), "ran C:\\My Files\\log.txt /q\n");
}

}  // namespace
}  // namespace tarvex::test
