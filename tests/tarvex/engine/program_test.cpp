// The tarvex program end to end: options, exit statuses, --virtual-time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine_fixture.h"
#include "winsys/machine.h"
#include "winsys/pci_bus.h"
#include "winsys/registry.h"
#include "winsys/services.h"
#include "winsys/shell_link.h"

namespace tarvex::test {
namespace {

// Runs the built program through the shell and checks exit status, output, and the files and
// registry entries it leaves. The table of ProgramCase entries covers options and short scripts;
// its placeholders are filled in just before the run. ExampleInstallationTest gives each test a
// machine of its own, so one installation cannot see another's files. Its long test follows the
// order of a real setup: insert the CD and the board, install, check the results, then restart the
// machine and check what the second part added.
class ProgramTest : public EngineTest {
 protected:
  struct Result {
    int status = -1;
    std::string output;
  };

  // Runs the program with `arguments` (already shell-quoted), standard input
  // from /dev/null, and collects standard output and error.
  Result runProgram(const std::string& arguments, const std::string& workingDirectory = {}) {
    // One output file per run, so a test that runs the program twice does not read the first run's
    // text again.
    static int counter = 0;
    const auto outFile = root_ / ("program-out" + std::to_string(++counter) + ".txt");
    // The directory changes in the child shell only; the test process stays where it is. If cd
    // fails, && keeps the program from starting.
    const std::string changeDirectory = workingDirectory.empty() ? "" : "cd '" + workingDirectory + "' && ";
    // Single quotes let blanks and backslashes through unchanged, so a path given here must not
    // contain a single quote. Standard output is redirected first and standard error then joined
    // to it; the other way round, errors would miss the file.
    const std::string command = changeDirectory + "'" + TARVEX_PROGRAM + "' " + arguments + " </dev/null >'" +
                                outFile.string() + "' 2>&1";
    const int raw = std::system(command.c_str());
    Result result;
    // system returns a wait status, not the exit code: a program that ends with 2 gives 512 on
    // Linux, from which WEXITSTATUS takes the 2. Anything but a normal end of the shell, a failed
    // system call included, becomes -1, which no expected status equals.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.output = readFile(outFile);
    return result;
  }

  // Ends with a blank, so callers can append the next option directly.
  std::string machineOption() { return "--machine '" + (root_ / "machine").string() + "' "; }

  std::filesystem::path script(const std::string& text) {
    static int counter = 0;
    const auto file = root_ / ("program-script" + std::to_string(++counter) + ".scr");
    // Binary mode writes the line ends just as the test gives them. The temporary stream is closed
    // at the end of the statement, before any program reads the file.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
};

struct ProgramCase {
  std::string name;
  std::string arguments;  // "%M" is the machine option, "%S" the script's path
  // Written to a file only when the arguments contain \"%S\".
  std::string script;
  int status;
  // An empty string is found in any output, so such a case checks the status alone.
  std::string outputHas;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class ProgramCaseTest : public ProgramTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramCaseTest, ExitsWithItsStatus) {
  std::string arguments = GetParam().arguments;
  // Only the first \"%M\" and the first \"%S\" are replaced. \"%M %S\" becomes --machine with the
  // quoted machine folder, followed by the quoted path of a newly written script.
  if (auto m = arguments.find("%M"); m != std::string::npos) arguments.replace(m, 2, machineOption());
  if (auto s = arguments.find("%S"); s != std::string::npos) arguments.replace(s, 2, "'" + script(GetParam().script).string() + "'");
  const Result r = runProgram(arguments);
  EXPECT_EQ(r.status, GetParam().status) << r.output;
  EXPECT_NE(r.output.find(GetParam().outputHas), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramCaseTest,
    ::testing::Values(
        ProgramCase{"Help", "--help", "", 0, "Exit status:"},
        ProgramCase{"HelpSaysWhenTheRunIsHeadless", "--help", "", 0, "Without a display (DISPLAY unset)"},
        ProgramCase{"Version", "--version", "", 0, "tarvex 2.1"},
        ProgramCase{"UnknownOption", "--bogus", "", 2, "unknown option '--bogus'"},
        ProgramCase{"MachineWithoutDirectory", "--machine", "", 2, "--machine needs a directory"},
        ProgramCase{"AnswersFileMissing", "%M --answers /nonexistent/answers.txt %S", "EXIT", 2, "answers"},
        ProgramCase{"EndOfScript", "%M --headless --virtual-time %S", "#A,1", 0, ""},
        ProgramCase{"Exit", "%M --virtual-time %S", "EXIT\nFOO", 0, ""},
        ProgramCase{"FatalStop", "%M --virtual-time %S", "GOTO,NOWHERE", 1, "FATAL ERROR label not found"},
        ProgramCase{"ConfinedToTheDrives", "%M --virtual-time --confine %S", "FILE_EXISTS,C:\\\nFILE_EXISTS,/etc", 1,
                    "FATAL ERROR FILE_EXISTS: '/etc' lies outside the machine's drives"},
        ProgramCase{"FatalHandled", "%M --virtual-time %S", "GOTO,X\n:ON_FATAL_ERROR", 0, ""},
        ProgramCase{"EmptyScriptShowsCaption", "%M --virtual-time %S", "", 0, "Tarvex V2.1"},
        ProgramCase{"LongDelayOnTheVirtualClock", "%M --virtual-time %S", "DELAY,36000\nEXIT", 0, ""},
        ProgramCase{"FurtherArgumentsIgnored", "%M --virtual-time %S extra args", "EXIT", 0, ""},
        ProgramCase{"RealTimeShortScript", "%M %S", "TIMING_RUN,1\n#A,1\nEXIT", 0, ""},
        ProgramCase{"AnswersFileReadable", "%M --virtual-time --answers /dev/null %S", "GOTO,NOWHERE", 1, "FATAL ERROR"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProgramTest, MissingScriptFileIsStatusOne) {
  // The path is fine for the option parser but names no file, so this is a failed run with status
  // 1 and not a usage error with status 2.
  const Result r = runProgram(machineOption() + "--virtual-time '" + (root_ / "missing.scr").string() + "'");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("missing.scr"), std::string::npos) << r.output;
}

TEST_F(ProgramTest, WritesTheLogOfARun) {
  const auto log = root_ / "program.log";
  const auto file = script("LOG," + log.string() + "\n#A,1\n");
  const Result r = runProgram(machineOption() + "--virtual-time '" + file.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(readFile(log).find("#A,1\r\n"), std::string::npos);
}

// A RunOnce entry or another Windows program names the script by its
// Windows path; the file is found on the machine's drive.
TEST_F(ProgramTest, ScriptNamedByItsWindowsPath) {
  const auto folder = machine_->hostPath("C:\\Setup Files");
  ASSERT_TRUE(folder);
  std::filesystem::create_directories(*folder);
  // DEBUG is the last line so that the variable dump is appended to the log, where the value of
  // STAGE can be read.
  std::ofstream(*folder / "stage2.scr", std::ios::binary) << "LOG,C:\\stage2.log\n#STAGE,two\nDEBUG\n";
  // The folder was made as \"Setup Files\" and is named here in capitals: the search on the drive
  // ignores case, and the blank in the name survives.
  const Result r = runProgram(machineOption() + "--virtual-time 'C:\\SETUP FILES\\stage2.scr'");
  EXPECT_EQ(r.status, 0) << r.output;
  const auto log = machine_->hostPath("C:\\stage2.log");
  ASSERT_TRUE(log);
  EXPECT_NE(readFile(*log).find("STAGE = two"), std::string::npos);
  const Result missing = runProgram(machineOption() + "--virtual-time 'C:\\Setup Files\\none.scr'");
  EXPECT_EQ(missing.status, 1) << missing.output;
}

// The example installation on a machine of its own: with the driver CD in
// drive D:, it installs the package, and the restart runs the second part
// of the setup from RunOnce.
class ExampleInstallationTest : public ProgramTest {
 protected:
  void SetUp() override {
    static int counter = 0;
    machineDir_ = root_ / ("example-machine" + std::to_string(++counter));
    std::string error;
    // The machine is created in the test process, while the program opens the same directory in a
    // process of its own.
    exampleMachine_ = winsys::Machine::create(machineDir_, winsys::InitOptions{}, &error);
    ASSERT_TRUE(exampleMachine_) << error;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp stopped at its ASSERT, so there may be no machine
    // here. It is stopped and released before its directory is removed.
    if (exampleMachine_) winsys::stopMachine(*exampleMachine_);
    exampleMachine_.reset();
    std::error_code ec;
    // With an error code the removal does not throw, so a leftover file cannot fail the test.
    std::filesystem::remove_all(machineDir_, ec);
  }
  void insertDriverCd() {
    // The path is joined by the compiler, so EXAMPLES_DIR has to be a string literal. A failed
    // ASSERT leaves only this helper; the test itself goes on.
    ASSERT_EQ(exampleMachine_->setDrive({'D', winsys::DriveType::CdRom, EXAMPLES_DIR "/driver-cd"}), winsys::ERROR_SUCCESS);
  }
  // Installations run from the CD's folder, where the PCI driver's files are.
  Result runExample() {
    return runProgram("--machine '" + machineDir_.string() + "' --headless --virtual-time '" EXAMPLES_DIR
                      "/install-demo.scr'",
                      EXAMPLES_DIR "/driver-cd");
  }
  // The board HALNET.INF names, on the machine's bus with a header of its own.
  void insertBoard() {
    std::vector<std::uint8_t> header(64, 0);
    // Pairs of offset and byte value; all other bytes of the header stay zero. Offsets must be
    // below 64, the size of the vector. The board lines expected in the installation report depend
    // on these bytes, so change them together.
    const std::uint8_t fields[][2] = {{0, 0x5A}, {1, 0x1D}, {2, 0x21}, {3, 0x0A}, {8, 0x03}, {11, 0x02},
                                      {16, 0x00}, {17, 0x10}, {18, 0xF0}, {19, 0xFE}, {44, 0x5A}, {45, 0x1D},
                                      {46, 0x01}, {47, 0x00}, {61, 0x01}};
    for (const auto& field : fields) header[field[0]] = field[1];
    std::string error;
    ASSERT_EQ(winsys::addPciBoard(*exampleMachine_, 0x1D5A, 0x0A21, &header, &error), winsys::ERROR_SUCCESS) << error;
    // The test without a board makes this same call, so what sets the two apart is the added
    // board.
    ASSERT_EQ(winsys::setPciHostDevices(*exampleMachine_, false, &error), winsys::ERROR_SUCCESS) << error;
  }
  std::string fileText(std::string_view windowsPath) {
    const auto host = exampleMachine_->hostPath(windowsPath);
    // A path that cannot be mapped gives an empty text, so a comparison with expected content
    // fails instead of the test crashing.
    return host ? readFile(*host) : std::string();
  }
  std::optional<winsys::RegValue> value(std::string_view key, std::string_view name) {
    winsys::HKEY raw = 0;
    // A missing key, a missing value and any other registry error all come back as nullopt. A
    // check that a value is absent does not tell which it was.
    if (exampleMachine_->registry().openKey(winsys::HKEY_LOCAL_MACHINE, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS)
      return std::nullopt;
    winsys::RegKey open(exampleMachine_->registry(), raw);
    winsys::RegValue result;
    if (exampleMachine_->registry().queryValue(open.get(), name, &result) != winsys::ERROR_SUCCESS) return std::nullopt;
    return result;
  }
  static std::string text(const std::optional<winsys::RegValue>& value) {
    // The end minus one below needs at least one byte. An absent value and an empty one both give
    // an empty text.
    if (!value || value->data.empty()) return {};
    // The stored string carries its closing zero: the bytes '2', '.', '1', 0 become \"2.1\".
    return std::string(value->data.begin(), value->data.end() - 1);  // without the final zero
  }

  std::filesystem::path machineDir_;
  std::unique_ptr<winsys::Machine> exampleMachine_;
};

// The folder the example script installs into. Nearly all paths checked below are built from it,
// so it has to agree with the script.
constexpr std::string_view kProduct = "C:\\Program Files\\Halvane";
constexpr std::string_view kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

TEST_F(ExampleInstallationTest, InstallsFromTheCdAndFinishesAfterTheRestart) {
  insertDriverCd();
  insertBoard();
  const Result r = runExample();
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string log = fileText("C:\\install-demo.log");
  // Status 0 alone is not enough: the log is searched as well, since a script can handle a fatal
  // error and still end normally.
  EXPECT_EQ(log.find("FATAL ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("SUMMARY = Halvane network adapter driver 2.1 installed for the Windows NT family"),
            std::string::npos) << log;

  // The package, the driver and the settings.
  const std::string product(kProduct);
  EXPECT_EQ(fileText(product + "\\README.TXT"), readFile(EXAMPLES_DIR "/driver-cd/README.TXT"));
  EXPECT_EQ(fileText(product + "\\DRIVERS\\HALNET.SYS"), readFile(EXAMPLES_DIR "/driver-cd/DRIVERS/HALNET.SYS"));
  EXPECT_FALSE(fileText("C:\\WINNT\\system32\\drivers\\HALNET.SYS").empty());
  // The file is compared whole, including the order of sections and the blank line between them.
  // Status is \"installed\" at this point and changes after the restart.
  EXPECT_EQ(fileText(product + "\\HALNET.INI"),
            "[Adapter]\r\nSpeed=auto\r\nDuplex=auto\r\nPriority=on\r\n\r\n[State]\r\nStatus=installed\r\nVersion=2.1\r\n");

  // The registry entries.
  EXPECT_EQ(text(value("SOFTWARE\\Halvane\\HalNet", "InstallDir")), product);
  EXPECT_EQ(text(value("SOFTWARE\\Halvane\\HalNet", "Version")), "2.1");
  const auto speed = value("SOFTWARE\\Halvane\\HalNet", "LinkSpeed");
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->type, winsys::REG_DWORD);
  // A DWORD is stored lowest byte first, so 100 is 64, 0, 0, 0 in hexadecimal.
  EXPECT_EQ(speed->data, (std::vector<std::uint8_t>{100, 0, 0, 0}));
  const auto installedOn = value("SOFTWARE\\Halvane\\HalNet", "InstalledOn");
  ASSERT_TRUE(installedOn);
  EXPECT_EQ(installedOn->type, winsys::REG_BINARY);
  // Only type and length are checked, not the stored moment itself.
  EXPECT_EQ(installedOn->data.size(), 8u);
  const std::string runOnce = text(value(kRunOnce, "HalvaneFinishSetup"));
  // The script's path holds a blank, so the entry must keep it in quotes. It is a Windows path,
  // which the program looks up on the machine's drive.
  EXPECT_NE(runOnce.find("tarvex --headless \"C:\\Program Files\\Halvane\\FINISH.SCR\""), std::string::npos) << runOnce;

  // The shortcut in the common Start menu.
  const auto programs = exampleMachine_->specialFolder(23);  // the common Programs folder
  ASSERT_TRUE(programs);
  const auto linkFile = exampleMachine_->hostPath(*programs + "\\Halvane\\Read me.lnk");
  ASSERT_TRUE(linkFile);
  std::string error;
  const auto link = winsys::loadShellLink(*linkFile, exampleMachine_->codePage(), &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(link->targetPath, product + "\\README.TXT");

  // The report.
  const std::string report = fileText(product + "\\install-report.txt");
  // rfind with position 0 can match only at the very start, so a result of 0 means that the report
  // begins with these lines.
  EXPECT_EQ(report.rfind("Halvane network adapter driver 2.1\r\ninstalled in C:\\Program Files\\Halvane\r\n", 0), 0u)
      << report;
  EXPECT_NE(report.find("link speed auto, priority tagging on\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("board VEN_1D5A&DEV_0A21&SUBSYS_00011D5A&REV_03\r\n"
                        "class 020000, memory at FEF01000, interrupt pin 01\r\n"),
            std::string::npos)
      << report;

  // The restart runs the second part once and removes its entry.
  const winsys::RestartReport restart = winsys::restartMachine(*exampleMachine_);
  // An ASSERT, because the next lines read the first entry. Exactly one also shows that the setup
  // left no second command behind.
  ASSERT_EQ(restart.entries.size(), 1u);
  EXPECT_EQ(restart.entries[0].result.status, winsys::ERROR_SUCCESS);
  EXPECT_EQ(restart.entries[0].result.exitCode, 0);
  EXPECT_FALSE(value(kRunOnce, "HalvaneFinishSetup"));
  const std::string finished = fileText(product + "\\install-report.txt");
  // The text read before the restart must be the beginning of the new one, which shows that the
  // second part appended to the report and did not rewrite it.
  EXPECT_EQ(finished.rfind(report, 0), 0u) << finished;  // the lines before stay
  EXPECT_NE(finished.find("setup finished at the first start after the restart (installed "), std::string::npos)
      << finished;
  EXPECT_NE(fileText(product + "\\HALNET.INI").find("Status=ready\r\n"), std::string::npos);
  const auto setupFinished = value("SOFTWARE\\Halvane\\HalNet", "SetupFinished");
  ASSERT_TRUE(setupFinished);
  EXPECT_EQ(setupFinished->data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(ExampleInstallationTest, WithoutItsBoardItInstallsAndSaysSo) {
  insertDriverCd();
  std::string error;
  ASSERT_EQ(winsys::setPciHostDevices(*exampleMachine_, false, &error), winsys::ERROR_SUCCESS) << error;
  const Result r = runExample();
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string log = fileText("C:\\install-demo.log");
  EXPECT_EQ(log.find("FATAL ERROR"), std::string::npos) << log;
  const std::string report = fileText(std::string(kProduct) + "\\install-report.txt");
  // A missing board is no error for the script: the run still ends with 0, and the report says
  // that nothing was read.
  EXPECT_NE(report.find("board not found\r\nnothing read\r\n"), std::string::npos) << report;
}

TEST_F(ExampleInstallationTest, WithoutTheCdItAsksForItAndInstallsNothing) {
  const Result r = runExample();
  // Asking for the CD is a normal end of the script, so the status is 0 here as well. What tells
  // this run from an installation is the summary, the missing folder and the missing registry
  // value.
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string log = fileText("C:\\install-demo.log");
  EXPECT_NE(log.find("SUMMARY = insert the driver CD and run the installation again"), std::string::npos) << log;
  // hostPath may give no path at all or one that does not exist on disk; both mean that the folder
  // was not created.
  EXPECT_FALSE(exampleMachine_->hostPath(std::string(kProduct)) &&
               std::filesystem::exists(*exampleMachine_->hostPath(std::string(kProduct))));
  EXPECT_FALSE(value("SOFTWARE\\Halvane\\HalNet", "InstallDir"));
}

}  // namespace
}  // namespace tarvex::test
