// START, RUNW and CHK_LOC without a display: programs and documents started
// through the machine, exit codes, the clean signal state of children, and
// the user's language.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "drive_fixture.h"
#include "winsys/processes.h"
#include "winsys/registry.h"

namespace tarvex::test {
namespace {

using namespace std::chrono_literals;

// Scripts start real programs, mostly /bin/sh lines or small shell scripts written under
// testRoot_, and those programs report back through files. RUNW waits for its program, so its
// output can be read at once; START does not, so its output is polled for with a time limit.
// Failures are read from the log, and the AFTER variable shows that the script got past the
// command. The CHK_LOC tests set the language through the machine's options or its registry and
// then read ErrorFlag and CaseIndex.
class ProgramCommandsTest : public DriveTest {
 protected:
  // A file that does not exist reads as an empty string; waitForFile and the START test count on
  // that.
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Waits (real time, bounded) for a file another process writes.
  static std::string waitForFile(const std::filesystem::path& file) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      std::string text = read(file);
      // The newline at the end marks the output as complete, so a program waited for this way must
      // write it last. Text without it is taken as half written and read again.
      if (!text.empty() && text.back() == '\n') return text;
      std::this_thread::sleep_for(20ms);
    }
    // After five seconds the caller gets whatever is there, and its comparison shows the partial
    // text.
    return read(file);
  }
  std::filesystem::path writeScript(const std::string& name, const std::string& body) {
    const auto file = testRoot_ / name;
    // The temporary stream closes at the end of this statement. A file still open for writing
    // cannot be executed on Linux.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }
  void setClassesDefault(const std::string& key, const std::string& value) {
    winsys::Registry& registry = machine().registry();
    winsys::HKEY handle = 0;
    // A failed ASSERT leaves just this helper, so the calling test goes on; the return at least
    // keeps a handle that was never filled from being used.
    ASSERT_EQ(registry.createKey(winsys::HKEY_CLASSES_ROOT, key, 0, winsys::KEY_ALL_ACCESS, &handle),
              winsys::ERROR_SUCCESS);
    EXPECT_EQ(registry.setValue(handle, "", winsys::REG_SZ, winsys::regString(value)), winsys::ERROR_SUCCESS);
    registry.closeKey(handle);
  }
};

struct RunwCase {
  const char* name;
  const char* commandLine;
  bool fatal;
};

class RunwTest : public ProgramCommandsTest, public ::testing::WithParamInterface<RunwCase> {};

TEST_P(RunwTest, ExitCodeDecides) {
  ScriptRun run = runHeadless(std::string("INTERNAL_TESTS\nRUNW,") + GetParam().commandLine + "\n#AFTER,1");
  // Compared for equality with the expectation, so a message after a successful program fails the
  // test as well.
  EXPECT_EQ(logHas(run, "FATAL ERROR Run and Wait not completed"), GetParam().fatal);
  EXPECT_EQ(run.var("AFTER"), "1");
}

// "$$" is the shell's own process id: that shell kills itself and ends without an exit code, which
// must count as a failure like a code of 1 or a missing program.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RunwTest,
    ::testing::Values(RunwCase{"ExitZero", "/bin/sh -c \"exit 0\"", false},
                      RunwCase{"ExitOne", "/bin/sh -c \"exit 1\"", true},
                      RunwCase{"MissingProgram", "C:\\Tools\\NoSuchSetup.exe /quiet", true},
                      RunwCase{"KilledBySignal", "/bin/sh -c \"kill -9 $$\"", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramCommandsTest, RunwPassesALongCommandLineWhole) {
  const auto out = testRoot_ / "long.txt";
  const std::string word(600, 'x');
  // The redirection comes after the 600 characters, so a command line cut short would lose it
  // along with the closing quotes, and the file would not hold the word.
  ScriptRun run = runHeadless("RUNW,/bin/sh -c \"echo " + word + " > '" + out.string() + "'\"\n#AFTER,1");
  EXPECT_EQ(run.var("AFTER"), "1");
  EXPECT_EQ(read(out), word + "\n");
}

TEST_F(ProgramCommandsTest, ChildrenStartWithNoBlockedOrIgnoredSignals) {
  // The runner blocks the signals that close it and may ignore others; its
  // children must not inherit either.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  // A signal mask passes through both fork and exec, so a child would start with these two blocked
  // unless it is reset.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  struct sigaction ignore {}, previousHup {};
  // Exec resets signal handlers but keeps ignored signals ignored, which is why SIG_IGN is the
  // setting to test.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &previousHup);
  const auto out = testRoot_ / "signals.txt";
  ScriptRun run = runHeadless("RUNW,/bin/sh -c \"grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + out.string() +
                              "'\"\n#AFTER,1");
  // Both settings belong to the test program itself and are put back before the checks, so later
  // tests do not run with them.
  sigaction(SIGHUP, &previousHup, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(run.var("AFTER"), "1");
  // The masks are hexadecimal with signal n at bit n - 1. Inherited settings would show as 4002
  // for SIGTERM (15) and SIGINT (2), and as 1 for the ignored SIGHUP (1).
  EXPECT_EQ(read(out), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(ProgramCommandsTest, StartOpensATextDocumentInItsRegisteredApplication) {
  const auto out = testRoot_ / "opened.txt";
  // The viewer writes down its first argument and its working directory, the two things START has
  // to hand over.
  const auto viewer = writeScript("viewer.sh", "printf '%s|%s\\n' \"$1\" \"$PWD\" > '" + out.string() + "'\n");
  setClassesDefault(".txt", "txtfile");
  // The lookup takes two steps, from the extension to "txtfile" and from there to its open
  // command, where "%1" stands for the document.
  setClassesDefault("txtfile\\shell\\open\\command", "\"" + viewer.string() + "\" \"%1\"");
  std::ofstream(host("C:\\readme.txt")) << "read me\n";
  ScriptRun run = runHeadless("START,C:\\readme.txt,,C:\\\n#AFTER,1");
  EXPECT_EQ(run.var("AFTER"), "1");
  // The document arrives under its Windows path, but the working directory is a host path. It is
  // made canonical because the shell may report it with links resolved.
  EXPECT_EQ(waitForFile(out), "C:\\readme.txt|" + std::filesystem::canonical(host("C:\\")).string() + "\n");
}

TEST_F(ProgramCommandsTest, StartRunsAProgramWithParametersWithoutWaiting) {
  const auto out = testRoot_ / "started.txt";
  const auto go = testRoot_ / "go";
  // The program waits until the test lets it go, so it is surely still
  // running when the script has gone on.
  const auto program = writeScript("setup.sh", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; printf '%s,%s\\n' \"$1\" \"$2\" > '" +
                                                   out.string() + "'\n");
  ScriptRun run = runHeadless("START," + program.string() + ",/S \"two words\"\n#AFTER,1");
  EXPECT_EQ(run.var("AFTER"), "1");
  // The go file does not exist yet, so the program cannot have written anything; had START waited
  // for it, the script would never have come this far.
  EXPECT_TRUE(read(out).empty());  // START went on before the program ended
  EXPECT_FALSE(winsys::sessionProcesses().empty());
  // Creating the file ends the program's loop.
  std::ofstream(go.string()) << "";
  // The quotes keep "two words" together as the second argument.
  EXPECT_EQ(waitForFile(out), "/S,two words\n");
}

struct StartFailure {
  const char* name;
  const char* line;
};

class StartFailureTest : public ProgramCommandsTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, IsFatal) {
  // This document exists, so the row that opens it can fail only for want of a registered
  // application.
  std::ofstream(host("C:\\notes.unregistered")) << "x";
  ScriptRun run = runHeadless(std::string("INTERNAL_TESTS\n") + GetParam().line + "\n#AFTER,1");
  EXPECT_TRUE(logHas(run, "FATAL ERROR Unable to Start application"));
  EXPECT_EQ(run.var("AFTER"), "1");
}

// Each row breaks one thing: the last one names a program that exists, so that the missing folder
// is what makes it fail.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartFailureTest,
    ::testing::Values(StartFailure{"MissingProgram", "START,C:\\Setup\\NoSuchSetup.exe"},
                      StartFailure{"MissingDocument", "START,C:\\nothing.txt"},
                      StartFailure{"DocumentWithoutApplication", "START,C:\\notes.unregistered"},
                      StartFailure{"MissingDirectory", "START,/bin/true,,C:\\NoSuchFolder"}),
    [](const auto& info) { return std::string(info.param.name); });

// caseIndex is the position of the matching code, counted from 0, or -1 when none matches;
// errorFlag is set in that last case.
struct LanguageCase {
  const char* name;
  const char* params;
  bool errorFlag;
  int caseIndex;
};

class FrenchMachineTest : public ProgramCommandsTest, public ::testing::WithParamInterface<LanguageCase> {
 protected:
  void SetUp() override {
    ProgramCommandsTest::SetUp();
    winsys::InitOptions options;
    options.languageId = 0x040C;
    // The language is an option given when a machine is made, so the one left by the base SetUp is
    // replaced.
    recreateMachine(options);
  }
};

TEST_P(FrenchMachineTest, ChkLocComparesTheUsersLanguage) {
  ScriptRun run = runHeadless(std::string("CHK_LOC,") + GetParam().params);
  EXPECT_EQ(run.form->ErrorFlag, GetParam().errorFlag);
  EXPECT_EQ(run.form->CaseIndex, GetParam().caseIndex);
}

// Two characters are compared with the last two digits of 040C, other lengths with the whole code,
// and letters must be capitals. In "040C,07,0C" the codes at 0 and 2 both match and the later
// index is reported.
INSTANTIATE_TEST_SUITE_P(
    Codes, FrenchMachineTest,
    ::testing::Values(LanguageCase{"LastTwoDigits", "09,0C", false, 1},
                      LanguageCase{"WholeCode", "040C", false, 0},
                      LanguageCase{"LowerCaseNeverMatches", "040c", true, -1},
                      LanguageCase{"LastMatchWins", "040C,07,0C", false, 2},
                      LanguageCase{"OtherLanguage", "0409,09", true, -1},
                      LanguageCase{"ThreeCharactersCompareWhole", "40C", true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramCommandsTest, ChkLocFollowsTheUsersOwnLocale) {
  winsys::Registry& registry = machine().registry();
  winsys::HKEY key = 0;
  ASSERT_EQ(registry.createKey(winsys::HKEY_CURRENT_USER, "Control Panel\\International", 0, winsys::KEY_ALL_ACCESS,
                               &key),
            winsys::ERROR_SUCCESS);
  // The registry holds eight digits, while the script below compares with the last four, 0407.
  registry.setValue(key, "Locale", winsys::REG_SZ, winsys::regString("00000407"));
  registry.closeKey(key);
  ScriptRun run = runHeadless("CHK_LOC,0407");
  EXPECT_FALSE(run.form->ErrorFlag);
  EXPECT_EQ(run.form->CaseIndex, 0);
}

TEST_F(ProgramCommandsTest, ChkLocWithoutParametersLeavesCaseIndexAtMinusOne) {
  ScriptRun run = runHeadless("INTERNAL_TESTS\nEQUAL,a,a\nCHK_LOC");
  EXPECT_TRUE(logHas(run, "FATAL ERROR Incorrect number of params for CHK_LOC"));
  // The value is the same as for a code that did not match, although here the line is refused for
  // its parameter count.
  EXPECT_EQ(run.form->CaseIndex, -1);
}

}  // namespace
}  // namespace tarvex::test
