// The winsys program end to end: init, info, restart, drive, path; bad
// arguments; the machine chosen by --machine, WINSYS_MACHINE or the default.
#include <gtest/gtest.h>

#include <thread>

#include "machine_test_support.h"

namespace {
using namespace machine_test;
namespace fs = std::filesystem;

const std::string kTool = WINSYS_TOOL_PATH;

// The tool's environment without any machine chosen.
std::map<std::string, std::optional<std::string>> cleanEnv() {
  // nullopt takes a variable out, which is not the same as setting it to an empty string.
  return {{"WINSYS_MACHINE", std::nullopt}, {"WINSYS_PLAIN_USER", std::nullopt}};
}

// A map passed in replaces cleanEnv() as a whole and is not merged with it; a test that needs both
// copies cleanEnv() and adds to it.
RunResult tool(const std::vector<std::string>& args,
               std::map<std::string, std::optional<std::string>> env = cleanEnv()) {
  return runProgram(kTool, args, env);
}

TEST(WinsysTool, InitInfoAndRestart) {
  TempDir dir;
  const std::string m = (dir.path() / "m98").string();
  // The computer name is given in lower case on purpose: info must show LAB-PC.
  auto init = tool({"init", m, "--os", "win98", "--user", "Ann", "--computer", "lab-pc", "--language", "0407",
                    "--codepage", "1252", "--organization", "Lab"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_NE(init.out.find("win98"), std::string::npos);

  auto info = tool({"info", "--machine", m});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // 0x040A07CE packs the version: 04 is major 4, 0A is minor 10, and 07CE is build 1998.
  for (const char* expected : {"Windows 98 (win98)", "4.10 build 1998, platform 1", "0x040A07CE", "LAB-PC",
                               "Ann (S-1-5-21-", "administrator", "Ann / Lab", "0407, code page 1252",
                               "C:  fixed", "D:  cdrom     (no medium)", "C:\\WINDOWS\\SYSTEM",
                               "idCmnDesktopDirectory  C:\\WINDOWS\\All Users\\Desktop",
                               "idControlPanel         (virtual)"})
    EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;

  const fs::path log = dir.path() / "log";
  writeScript(dir.path() / "rec.sh", "echo \"$1\" >> '" + log.string() + "'\n");
  {
    // The block ends this process's use of the machine before the tool opens it for the restart.
    std::string error;
    auto machine = winsys::Machine::open(m, &error);
    ASSERT_TRUE(machine) << error;
    winsys::HKEY raw = 0;
    // openKey and not createKey: a new machine must already have the RunOnce key.
    ASSERT_EQ(machine->registry().openKey(winsys::HKEY_LOCAL_MACHINE,
                                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                          winsys::KEY_ALL_ACCESS, &raw), winsys::ERROR_SUCCESS);
    winsys::RegKey key(machine->registry(), raw);
    machine->registry().setValue(key.get(), "once", winsys::REG_SZ,
                                 winsys::regString((dir.path() / "rec.sh").string() + " hello"));
  }
  // Chosen by the variable here and by --machine in the second restart, so both ways must lead to
  // the same machine.
  auto restart = tool({"restart"}, {{"WINSYS_MACHINE", m}});
  EXPECT_EQ(restart.exitCode, 0) << restart.err;
  EXPECT_NE(restart.out.find("1 RunOnce entry processed"), std::string::npos) << restart.out;
  EXPECT_EQ(readFile(log), "hello\n");
  auto again = tool({"restart", "--machine", m});
  EXPECT_EQ(again.exitCode, 0);
  // The log is appended to, so a second run would give "hello" twice.
  EXPECT_EQ(readFile(log), "hello\n") << "RunOnce runs once";
}

TEST(WinsysTool, DriveAndPathCommands) {
  TempDir dir;
  const std::string m = (dir.path() / "m").string();
  ASSERT_EQ(tool({"init", m, "--os", "nt4"}).exitCode, 0);
  fs::create_directories(dir.path() / "cd" / "Disk1");
  // The letter is accepted in lower case and with a colon; the list shows it as "E:", and the
  // removal below gives it without one.
  auto add = tool({"drive", "add", "e:", "cdrom", (dir.path() / "cd").string(), "--machine", m});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  auto list = tool({"drive", "list", "--machine", m});
  EXPECT_NE(list.out.find("E: cdrom " + (dir.path() / "cd").string()), std::string::npos) << list.out;
  // The folder on the host is Disk1. DISK1 must find it, and the answer has the host's spelling.
  auto path = tool({"path", "E:\\DISK1", "--machine", m});
  EXPECT_EQ(path.exitCode, 0) << path.err;
  EXPECT_EQ(path.out, (dir.path() / "cd" / "Disk1").string() + "\n");
  // Drive D: comes with the new machine but has no folder behind it, which is a different error
  // from a drive that does not exist.
  auto noMedium = tool({"path", "D:\\x", "--machine", m});
  EXPECT_EQ(noMedium.exitCode, 1);
  EXPECT_NE(noMedium.err.find("'D:\\x': drive D: has no medium"), std::string::npos) << noMedium.err;
  // A host path that leads into the machine's own directory is refused, although the file is
  // there.
  auto ownFile = tool({"path", m + "/registry.db", "--machine", m});
  EXPECT_EQ(ownFile.exitCode, 1);
  EXPECT_NE(ownFile.err.find("is one of the machine's own files"), std::string::npos) << ownFile.err;
  EXPECT_EQ(tool({"drive", "remove", "E", "--machine", m}).exitCode, 0);
  auto removeAgain = tool({"drive", "remove", "E", "--machine", m});
  EXPECT_EQ(removeAgain.exitCode, 1);
  EXPECT_NE(removeAgain.err.find("no drive E:"), std::string::npos) << removeAgain.err;
  // The folder exists and F is not in use, so the refusal can only come from the user's missing
  // rights. This map replaces the default one and therefore clears WINSYS_MACHINE itself.
  auto plain = tool({"drive", "add", "F", "fixed", dir.path().string(), "--machine", m},
                    {{"WINSYS_PLAIN_USER", "1"}, {"WINSYS_MACHINE", std::nullopt}});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_NE(plain.err.find("Access is denied."), std::string::npos) << plain.err;
}

// The message is a fragment to look for in the error output, not the whole text.
struct BadArgsCase {
  std::vector<std::string> args;  // "@" stands for a fresh directory
  const char* message;
};

TEST(WinsysTool, BadArgumentsGiveAClearErrorAndStatusTwo) {
  // Language ids are read as hexadecimal, so "10000" is 0x10000, one more than 16 bits can hold.
  // --machine may stand before a command, but init refuses it because it takes its directory as an
  // argument.
  const BadArgsCase cases[] = {
      {{}, "a command is needed"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"init"}, "exactly one machine directory is needed, 0 given"},
      {{"init", "@", "@/b"}, "exactly one machine directory is needed, 2 given"},
      {{"init", "@", "--os", "winxp"}, "--os 'winxp' is not a preset"},
      {{"init", "@", "--os"}, "option --os needs a value"},
      {{"init", "@", "--language", "zz"}, "--language 'zz' is not a hexadecimal language id"},
      {{"init", "@", "--language", "10000"}, "--language '10000'"},
      {{"init", "@", "--codepage", "abc"}, "--codepage 'abc' is not a code page number"},
      {{"init", "@", "--codepage", "99999"}, "--codepage 99999 is not a code page this host can convert"},
      {{"init", "@", "--bogus", "x"}, "unknown option --bogus"},
      {{"init", "@", "--os", "w2k", "--os", "nt4"}, "option --os is given twice"},
      {{"info", "extra"}, "info: unexpected argument 'extra'"},
      {{"restart", "--os", "w2k"}, "restart: unknown option --os"},
      {{"drive"}, "a subcommand is needed"},
      {{"drive", "explode"}, "unknown subcommand 'explode'"},
      {{"drive", "add", "1", "fixed"}, "'1' is not a drive letter"},
      {{"drive", "add", "E", "floppy"}, "'floppy' is not a drive type"},
      {{"drive", "add", "E", "fixed", "/no/such/folder"}, "folder '/no/such/folder' does not exist"},
      {{"drive", "remove"}, "LETTER expected"},
      {{"path"}, "exactly one Windows path is needed"},
      {{"--machine"}, "option --machine needs a value"},
      {{"--machine", "@"}, "a command is needed"},
      {{"--machine", "@", "init", "@"}, "init: unknown option --machine"},
      {{"--machine", "@", "info", "--machine", "@"}, "option --machine is given twice"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::string> args;
    // "@" becomes the path m in this row's own temporary directory, and "@/b" becomes m/b. Neither
    // is created here, so finding m afterwards means the tool made it.
    for (const auto& a : c.args) args.push_back(a[0] == '@' ? (dir.path() / "m").string() + a.substr(1) : a);
    // Names a machine that does not exist, so a command that got past the argument check would
    // have nothing to open, and the last check shows that it was not created.
    auto result = tool(args, {{"WINSYS_MACHINE", (dir.path() / "none").string()}});
    std::string shown;
    // Shows the row as written, with "@", so that it can be found in the table.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(result.exitCode, 2) << shown << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << "\n" << result.err;
    EXPECT_FALSE(fs::exists(dir.path() / "m")) << shown << ": nothing is created";
    EXPECT_FALSE(fs::exists(dir.path() / "none")) << shown;
  }
}

TEST(WinsysTool, FailuresGiveStatusOneAndSayWhy) {
  TempDir dir;
  const std::string m = (dir.path() / "m").string();
  ASSERT_EQ(tool({"init", m}).exitCode, 0);
  // The same directory again: an existing machine is not overwritten.
  auto twice = tool({"init", m});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("holds a machine already"), std::string::npos) << twice.err;

  fs::create_directories(dir.path() / "busy");
  // The content does not matter; one file is enough to make the directory count as not empty.
  writeScript(dir.path() / "busy" / "file", "");
  auto busy = tool({"init", (dir.path() / "busy").string()});
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_NE(busy.err.find("is not empty"), std::string::npos) << busy.err;
  EXPECT_TRUE(fs::exists(dir.path() / "busy" / "file")) << "nothing of it is removed";

  auto badUser = tool({"init", (dir.path() / "u").string(), "--user", "a/b"});
  EXPECT_EQ(badUser.exitCode, 1);
  EXPECT_NE(badUser.err.find("user name 'a/b' is not a valid account name"), std::string::npos) << badUser.err;
  // The bad name must leave no half-made machine directory behind.
  EXPECT_FALSE(fs::exists(dir.path() / "u"));

  // One Chinese character in UTF-8, which code page 1252 has no code for.
  auto badText = tool({"init", (dir.path() / "t").string(), "--user", "\xE4\xB8\xAD", "--codepage", "1252"});
  EXPECT_EQ(badText.exitCode, 1);
  EXPECT_NE(badText.err.find("cannot be written in code page 1252"), std::string::npos) << badText.err;

  auto none = tool({"info", "--machine", (dir.path() / "empty").string()});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("holds no machine"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(dir.path() / "empty")) << "an explicit machine is never created on the fly";
}

TEST(WinsysTool, TheMachineComesFromTheOptionTheEnvironmentOrTheDefault) {
  TempDir dir;
  const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string();
  // The computer names serve as marks: whichever of them info prints tells which machine was
  // opened.
  ASSERT_EQ(tool({"init", a, "--computer", "AAA"}).exitCode, 0);
  ASSERT_EQ(tool({"init", b, "--computer", "BBB"}).exitCode, 0);

  auto byEnv = tool({"info"}, {{"WINSYS_MACHINE", a}});
  EXPECT_NE(byEnv.out.find("AAA"), std::string::npos);
  // Both are given and disagree, so BBB shows that the option goes before the variable.
  auto optionWins = tool({"info", "--machine", b}, {{"WINSYS_MACHINE", a}});
  EXPECT_NE(optionWins.out.find("BBB"), std::string::npos);
  auto equalsForm = tool({"info", "--machine=" + b});
  EXPECT_NE(equalsForm.out.find("BBB"), std::string::npos);
  auto before = tool({"--machine", b, "info"});
  EXPECT_NE(before.out.find("BBB"), std::string::npos) << "the option may precede the command";
  auto beforeEquals = tool({"--machine=" + a, "drive", "list"});
  EXPECT_EQ(beforeEquals.exitCode, 0) << beforeEquals.err;

  // No option, no variable: the default machine in $XDG_DATA_HOME, created once.
  const fs::path xdg = dir.path() / "xdg";
  // A copy, so WINSYS_MACHINE stays cleared; otherwise it would be used before the default is
  // tried.
  auto env = cleanEnv();
  env["XDG_DATA_HOME"] = xdg.string();
  auto first = tool({"info"}, env);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(fs::exists(xdg / "halvane" / "machine" / "machine.ini"));
  EXPECT_NE(first.out.find("Machine:        " + (xdg / "halvane" / "machine").string()), std::string::npos);
  auto second = tool({"info"}, env);
  // The whole output must match, so both the path and the details of the machine are the same.
  EXPECT_EQ(second.out, first.out) << "the same machine, not a new one";

  // Without XDG_DATA_HOME: ~/.local/share.
  const fs::path home = dir.path() / "home";
  auto homeEnv = cleanEnv();
  // Taken out explicitly, as the test run may have it set, and it would win over HOME.
  homeEnv["XDG_DATA_HOME"] = std::nullopt;
  // Points into the temporary directory, so the default machine is not made in the real home.
  homeEnv["HOME"] = home.string();
  auto byHome = tool({"drive", "list"}, homeEnv);
  EXPECT_EQ(byHome.exitCode, 0) << byHome.err;
  EXPECT_TRUE(fs::exists(home / ".local" / "share" / "halvane" / "machine" / "machine.ini"));
}

// Three processes find no default machine at the same moment; each must succeed, whichever of them
// creates it.
TEST(DefaultMachine, ToolsStartedTogetherCreateItOnce) {
  TempDir dir;
  auto env = cleanEnv();
  env["XDG_DATA_HOME"] = (dir.path() / "data").string();
  RunResult results[3];
  std::vector<std::thread> threads;
  // Each thread writes to its own element, and env is only copied from, so no lock is needed. The
  // references stay valid because the threads are joined before the function ends.
  for (auto& result : results) threads.emplace_back([&result, &env] { result = tool({"info"}, env); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The first output is the measure for the others; a second machine made in the race could show
    // up as a difference here.
    EXPECT_EQ(result.out, results[0].out) << "all three see the one machine";
  }
}

TEST(DefaultMachine, OpenExistingForToolNeverCreatesIt) {
  TempDir dir;
  // These calls run in this process, so its own environment has to change; the old values return
  // when the objects go out of scope.
  ScopedEnv noMachine("WINSYS_MACHINE", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", (dir.path() / "data").string());
  std::string error;
  EXPECT_FALSE(winsys::Machine::openExistingForTool(std::nullopt, &error));
  EXPECT_NE(error.find("no machine"), std::string::npos) << error;
  // The error names the place where the default machine was expected.
  EXPECT_NE(error.find((dir.path() / "data" / "halvane" / "machine").string()), std::string::npos) << error;
  // Not even the parent directories may be made by a call that only looks.
  EXPECT_FALSE(fs::exists(dir.path() / "data")) << "nothing was made";
  // Once the default machine exists, it is opened.
  ASSERT_TRUE(winsys::Machine::openForTool(std::nullopt, &error)) << error;
  EXPECT_TRUE(winsys::Machine::openExistingForTool(std::nullopt, &error)) << error;
}

TEST(DefaultMachine, OpenForToolCreatesTheDefaultOnce) {
  TempDir dir;
  ScopedEnv noMachine("WINSYS_MACHINE", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", (dir.path() / "data").string());
  // Asked before any machine exists: the path is worked out from the environment alone.
  EXPECT_EQ(winsys::Machine::defaultMachineDir(), dir.path() / "data" / "halvane" / "machine");
  std::string error;
  auto first = winsys::Machine::openForTool(std::nullopt, &error);
  ASSERT_TRUE(first) << error;
  // No preset was named, so the default machine is a W2k one.
  EXPECT_EQ(first->preset(), winsys::OsPreset::W2k);
  auto second = winsys::Machine::openForTool(std::nullopt, &error);
  ASSERT_TRUE(second) << error;
  // The same account id shows that the second call opened the first machine; first is still open
  // at this point.
  EXPECT_EQ(second->userSid(), first->userSid());
  {
    ScopedEnv relative("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored as the basedir rules say
    // With the relative path ignored, the directory must come from HOME, as if XDG_DATA_HOME were
    // not set.
    ScopedEnv home("HOME", (dir.path() / "h").string());
    EXPECT_EQ(winsys::Machine::defaultMachineDir(), dir.path() / "h" / ".local" / "share" / "halvane" / "machine");
  }
}

}  // namespace
