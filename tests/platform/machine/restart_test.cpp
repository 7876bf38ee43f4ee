// What a restart does: volatile keys go, RunOnce entries run once, in order,
// each removed before it runs.
#include <gtest/gtest.h>

#include <fstream>

#include "machine_test_support.h"

namespace {
using namespace machine_test;
namespace fs = std::filesystem;
using winsys::HKEY_CURRENT_USER;
using winsys::HKEY_LOCAL_MACHINE;

// Puts keys and command lines into the registry of a machine in a temporary directory, calls
// restartMachine, then checks its report, the registry left behind and a log file. The command
// lines really run: some start a script that appends its arguments to the log, others start this
// test binary again to look for their own registry value. As they all append to one log, its text
// shows both what ran and in which order. The machine, the log path and the script must be set up
// before record() and probe() can build a command line.
constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// Holds one entry in the tests, to show that a restart neither runs nor removes it.
constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunServicesOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce";

class RestartTest : public ::testing::Test {
 protected:
  // Kept apart from SetUp so that a test can build a second machine with another preset; the log
  // path stays the same.
  void makeMachine(winsys::OsPreset preset) {
    machine_ = createMachine(dir_.path() / "m", preset);
    ASSERT_TRUE(machine_);
    log_ = dir_.path() / "run.log";
    // record.sh appends its arguments to the log.
    record_ = dir_.path() / "record.sh";
    // "$*" joins the arguments with single spaces, so the log shows their text but not where one
    // ends.
    writeScript(record_, "echo \"$*\" >> '" + log_.string() + "'\n");
  }
  void SetUp() override { makeMachine(winsys::OsPreset::W2k); }

  // createKey also opens a key that exists, so repeated calls add values to the same key in the
  // order of the calls.
  void setString(winsys::Machine& m, winsys::HKEY root, const char* key, const std::string& name,
                 const std::string& value) {
    winsys::HKEY raw = 0;
    ASSERT_EQ(m.registry().createKey(root, key, winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_ALL_ACCESS, &raw),
              winsys::ERROR_SUCCESS);
    winsys::RegKey handle(m.registry(), raw);
    ASSERT_EQ(m.registry().setValue(handle.get(), name, winsys::REG_SZ, winsys::regString(value)),
              winsys::ERROR_SUCCESS);
  }
  // Gives 999 when the key cannot be opened, so a missing key does not pass for an empty one: an
  // expected 0 means the key is there and has no values.
  std::uint32_t valueCount(winsys::Machine& m, winsys::HKEY root, const char* key) {
    winsys::HKEY raw = 0;
    if (m.registry().openKey(root, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS) return 999;
    winsys::RegKey handle(m.registry(), raw);
    std::uint32_t subKeys = 0, values = 0;
    m.registry().queryInfoKey(handle.get(), &subKeys, &values);
    return values;
  }
  // Any failure to open counts as absent, not just a missing key. It looks in machine_ only, while
  // the two helpers above take the machine as a parameter.
  bool keyExists(winsys::HKEY root, const char* key) {
    winsys::HKEY raw = 0;
    if (machine_->registry().openKey(root, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS) return false;
    machine_->registry().closeKey(raw);
    return true;
  }
  // The quotes keep a path with spaces in one argument. The probe insists on five: the program,
  // --restart-probe, the log, the root and the value name.
  std::string probe(const char* root, const std::string& name) {
    return "\"" + selfPath().string() + "\" --restart-probe \"" + log_.string() + "\" " + root + " " + name;
  }
  // The arguments go in as they are, so quotes inside them are left for the command line to
  // interpret.
  std::string record(const std::string& args) { return record_.string() + " " + args; }

  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  fs::path log_, record_;
};

TEST_F(RestartTest, VolatileKeysAreGoneAndOthersStay) {
  setString(*machine_, HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\Kept", "v", "x");
  winsys::HKEY raw = 0;
  ASSERT_EQ(machine_->registry().createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\Volatile", winsys::REG_OPTION_VOLATILE,
                                           winsys::KEY_ALL_ACCESS, &raw), winsys::ERROR_SUCCESS);
  // Only the key has to exist; no handle from here stays open across the restart.
  machine_->registry().closeKey(raw);
  ASSERT_EQ(machine_->registry().createKey(HKEY_CURRENT_USER, "Software\\UserVolatile", winsys::REG_OPTION_VOLATILE,
                                           winsys::KEY_ALL_ACCESS, &raw), winsys::ERROR_SUCCESS);
  machine_->registry().closeKey(raw);

  auto report = winsys::restartMachine(*machine_);
  EXPECT_EQ(report.volatileKeys, winsys::ERROR_SUCCESS);
  EXPECT_TRUE(report.entries.empty());
  // With no entries to run, the report still counts as a success.
  EXPECT_TRUE(report.allSucceeded());
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\Volatile"));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, "Software\\UserVolatile"));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\Kept"));
}

TEST_F(RestartTest, RunOnceEntriesRunOnceInOrderAndAreRemovedBeforeTheyRun) {
  // Value order is creation order, not alphabetical: zeta before alpha.
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "zeta", record("first"));
  // The probe writes "alpha absent" only if its value was gone by the time it ran; removal after
  // the run would log "alpha present".
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "alpha", probe("HKLM", "alpha"));
  // Two arguments, "two words" and "third"; the script logs them as "two words third".
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "Mid", record("\"two words\" third"));
  setString(*machine_, HKEY_CURRENT_USER, kRunOnce, "user", probe("HKCU", "user"));
  setString(*machine_, HKEY_CURRENT_USER, kRunOnce, "user2", record("last"));
  // If a restart ran this, "run-entry" would turn up in the log.
  setString(*machine_, HKEY_LOCAL_MACHINE, kRun, "resident", record("run-entry"));

  auto report = winsys::restartMachine(*machine_);
  EXPECT_TRUE(report.allSucceeded());
  EXPECT_EQ(readFile(log_), "first\nalpha absent\ntwo words third\nuser absent\nlast\n");
  // Fatal, because the checks below index the list.
  ASSERT_EQ(report.entries.size(), 5u);
  EXPECT_EQ(report.entries[0].valueName, "zeta");
  EXPECT_EQ(report.entries[0].key, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  // The program found, without its arguments.
  EXPECT_EQ(report.entries[0].result.program, record_);
  // Index 3 follows the three HKLM entries: the machine's entries run before the user's.
  EXPECT_EQ(report.entries[3].valueName, "user");
  EXPECT_EQ(valueCount(*machine_, HKEY_LOCAL_MACHINE, kRunOnce), 0u);
  EXPECT_EQ(valueCount(*machine_, HKEY_CURRENT_USER, kRunOnce), 0u);
  EXPECT_EQ(valueCount(*machine_, HKEY_LOCAL_MACHINE, kRun), 1u) << "Run entries stay";

  // Once only.
  auto second = winsys::restartMachine(*machine_);
  EXPECT_TRUE(second.entries.empty());
  // The scripts append, so any entry run a second time would make the log longer.
  EXPECT_EQ(readFile(log_), "first\nalpha absent\ntwo words third\nuser absent\nlast\n");
}

TEST_F(RestartTest, ProgramsAreFoundThroughTheMachine) {
  auto system32 = *machine_->hostPath("C:\\WINNT\\system32");
  writeScript(system32 / "Sys.SH", "echo \"sys $*\" >> '" + log_.string() + "'\n");
  auto windir = *machine_->hostPath("C:\\WINNT");
  writeScript(windir / "tool.exe", "echo \"tool $*\" >> '" + log_.string() + "'\n");
  // The case differs from the disk in both directory and file name; the file is Sys.SH.
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "a", "C:\\winnt\\SYSTEM32\\sys.sh 1");
  // No directory given: the file is found in system32 by the program search.
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "b", "SYS.sh 2");
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "c", "TOOL 3");  // .exe added
  {
    // Written by hand because setString stores REG_SZ only, and this value must be REG_EXPAND_SZ
    // for %SystemRoot% to be replaced. It becomes C:\WINNT\System32\sys.sh 4, which logs "sys 4".
    winsys::HKEY raw = 0;
    ASSERT_EQ(machine_->registry().openKey(HKEY_LOCAL_MACHINE, kRunOnce, winsys::KEY_ALL_ACCESS, &raw),
              winsys::ERROR_SUCCESS);
    winsys::RegKey key(machine_->registry(), raw);
    ASSERT_EQ(machine_->registry().setValue(key.get(), "d", winsys::REG_EXPAND_SZ,
                                            winsys::regString("%SystemRoot%\\System32\\sys.sh 4")),
              winsys::ERROR_SUCCESS);
  }
  auto report = winsys::restartMachine(*machine_);
  EXPECT_TRUE(report.allSucceeded());
  EXPECT_EQ(readFile(log_), "sys 1\nsys 2\ntool 3\nsys 4\n");
}

TEST_F(RestartTest, AMissingProgramIsReportedAndTheOthersStillRun) {
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "missing", "C:\\nowhere\\setup.exe /q");
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "good", record("ok"));
  auto report = winsys::restartMachine(*machine_);
  EXPECT_FALSE(report.allSucceeded());
  ASSERT_EQ(report.entries.size(), 2u);
  // The entry that failed stays in the report at its own place, with its own status.
  EXPECT_EQ(report.entries[0].result.status, winsys::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(report.entries[1].result.status, winsys::ERROR_SUCCESS);
  EXPECT_EQ(readFile(log_), "ok\n");
  EXPECT_EQ(valueCount(*machine_, HKEY_LOCAL_MACHINE, kRunOnce), 0u) << "removed although it could not run";
}

TEST_F(RestartTest, APlainUserCannotRunWhatItCannotRemove) {
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "machine", record("machine"));
  setString(*machine_, HKEY_CURRENT_USER, kRunOnce, "mine", record("mine"));
  // Set before the second open and after the values are written, so the HKLM entry is planted with
  // full rights and only asPlain is restricted.
  ScopedEnv plain("WINSYS_PLAIN_USER", "1");
  std::string error;
  auto asPlain = winsys::Machine::open(dir_.path() / "m", &error);
  ASSERT_TRUE(asPlain) << error;
  auto report = winsys::restartMachine(*asPlain);
  EXPECT_FALSE(report.allSucceeded());
  ASSERT_EQ(report.entries.size(), 2u);
  // The value cannot be removed, so its program is not started either: "machine" is missing from
  // the log below.
  EXPECT_EQ(report.entries[0].result.status, winsys::ERROR_ACCESS_DENIED);
  EXPECT_EQ(report.entries[1].result.status, winsys::ERROR_SUCCESS);
  EXPECT_EQ(readFile(log_), "mine\n");
  // Counted through the first, unrestricted machine: the entry is still in place.
  EXPECT_EQ(valueCount(*machine_, HKEY_LOCAL_MACHINE, kRunOnce), 1u);
}

TEST_F(RestartTest, TheNinetyFiveFamilyRunsServicesOnceFirst) {
  // Closes the W2k machine from SetUp before its files are deleted; the new one then starts in an
  // empty place.
  machine_.reset();
  fs::remove_all(dir_.path() / "m");
  makeMachine(winsys::OsPreset::Win98);
  // Planted first but expected last, so the order in the log comes from the restart and not from
  // the order of creation.
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunOnce, "later", record("runonce"));
  setString(*machine_, HKEY_LOCAL_MACHINE, kRunServicesOnce, "svc", record("service"));
  auto report = winsys::restartMachine(*machine_);
  EXPECT_TRUE(report.allSucceeded());
  EXPECT_EQ(readFile(log_), "service\nrunonce\n");
  EXPECT_EQ(valueCount(*machine_, HKEY_LOCAL_MACHINE, kRunServicesOnce), 0u);
}

}  // namespace
