// A run closed by a signal: the log and the pending report are written with
// the script's state as the run reached it, and the program ends with 128
// plus the signal's number. In the engine on the virtual clock, and with
// real signals sent to the real program.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "child_process.h"
#include "engine_fixture.h"

namespace tarvex::test {
namespace {

class InterruptTest : public EngineTest {
 protected:
  std::filesystem::path file(const std::string& name) {
    static int counter = 0;
    const auto dir = root_ / ("interrupt" + std::to_string(++counter));
    std::filesystem::create_directories(dir);
    return dir / name;
  }

  // A script that logs, collects a report, and then waits a minute before
  // its last lines.
  static std::string waitingScript(const std::filesystem::path& log, const std::filesystem::path& report,
                                   const std::string& waitLine) {
    return "LOG," + log.string() + "\nOUT_FILE," + report.string() + "\nOUT_ADD,before the wait\n#A,1\n" + waitLine +
           "\n#B,2\nOUT_ADD,after the wait\n";
  }
};

// --- in the engine --------------------------------------------------------------

TEST_F(InterruptTest, SignalDuringADelayFinishesTheRunAsItStands) {
  const auto log = file("run.log");
  const auto report = file("report.txt");
  ScriptRun r = prepare(waitingScript(log, report, "DELAY,600"));
  // Ten seconds into the minute's delay, on the virtual clock.
  const auto closer = r.loop->createTimer(std::chrono::seconds(10), [&] { r.form->CloseBySignal(SIGINT); });
  r.loop->setEnabled(closer, true);
  finish(r);
  r.loop->destroyTimer(closer);

  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.var("A"), "1");
  EXPECT_EQ(r.var("B"), std::nullopt);
  const std::string logText = readFile(log);
  EXPECT_NE(logText.find("#A,1\r\nDELAY,600\r\n"), std::string::npos) << logText;
  EXPECT_EQ(logText.find("#B,2"), std::string::npos) << logText;
  EXPECT_EQ(readFile(report), "before the wait\r\n");
  EXPECT_LT(r.loop->now(), std::chrono::seconds(11));
}

TEST_F(InterruptTest, SignalAfterTheEndChangesNothing) {
  const auto report = file("report.txt");
  ScriptRun r = run("OUT_FILE," + report.string() + "\nOUT_ADD,done\nEXIT");
  ASSERT_EQ(r.status, kExitOk);
  std::filesystem::remove(report);
  r.form->CloseBySignal(SIGTERM);
  EXPECT_EQ(r.form->exitStatus(), kExitOk);
  EXPECT_FALSE(std::filesystem::exists(report));  // EXIT without a log wrote nothing, and nothing is written now
}

// --- the program, with real signals --------------------------------------------

class InterruptProgramTest : public InterruptTest {
 protected:
  std::filesystem::path scriptFile(const std::string& text) {
    const auto path = file("script.scr");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<std::string> arguments(const std::filesystem::path& script) {
    return {"--machine", (root_ / "machine").string(), script.string()};
  }
};

// Ctrl-C during a minute's DELAY on the real clock. The script shows the
// folder browser first (cancelled at once without a terminal), which tells
// the test that the run has started.
TEST_F(InterruptProgramTest, SigintDuringALongWait) {
  const auto log = file("run.log");
  const auto report = file("report.txt");
  const auto script = scriptFile(waitingScript(log, report, "ASK_FOR_DIR,started\nDELAY,600"));
  ChildProcess tarvex(TARVEX_PROGRAM, arguments(script));
  ASSERT_TRUE(tarvex.waitForOutput("(no terminal: cancel)")) << tarvex.output;
  tarvex.signal(SIGINT);
  EXPECT_EQ(tarvex.finish(), 130) << tarvex.output;
  EXPECT_NE(tarvex.output.find("tarvex: SIGINT closes the run"), std::string::npos) << tarvex.output;
  const std::string logText = readFile(log);
  EXPECT_NE(logText.find("#A,1\r\nASK_FOR_DIR,started\r\n"), std::string::npos) << logText;
  EXPECT_EQ(logText.find("#B,2"), std::string::npos) << logText;
  EXPECT_EQ(readFile(report), "before the wait\r\n");
}

// SIGTERM while a prompt waits for the person at the terminal: the prompt
// gives up, the run is closed.
TEST_F(InterruptProgramTest, SigtermDuringAPromptOnTheTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const auto log = file("run.log");
  const auto report = file("report.txt");
  const auto script = scriptFile(waitingScript(log, report, "ASK_FOR_DIR,Where is the driver?"));
  {
    ChildProcess tarvex(TARVEX_PROGRAM, arguments(script), slave);
    ASSERT_TRUE(tarvex.waitForOutput("Folder (empty line to cancel): ")) << tarvex.output;
    tarvex.signal(SIGTERM);
    EXPECT_EQ(tarvex.finish(), 143) << tarvex.output;
  }
  ::close(slave);
  ::close(master);
  const std::string logText = readFile(log);
  EXPECT_TRUE(logText.ends_with("#A,1\r\nASK_FOR_DIR,Where is the driver?\r\n")) << logText;
  EXPECT_EQ(readFile(report), "before the wait\r\n");
}

// Ctrl-C while the fatal error's box waits for Enter: the run was ending
// already and writes its log as a fatal stop does; the status is the
// signal's.
TEST_F(InterruptProgramTest, SigintWhileTheFatalErrorBoxWaits) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const auto log = file("run.log");
  const auto script = scriptFile("LOG," + log.string() + "\n#A,1\nGOTO,NOWHERE\n#B,2\n");
  {
    ChildProcess tarvex(TARVEX_PROGRAM, arguments(script), slave);
    ASSERT_TRUE(tarvex.waitForOutput("Press Enter to continue.")) << tarvex.output;
    tarvex.signal(SIGINT);
    EXPECT_EQ(tarvex.finish(), 130) << tarvex.output;
  }
  ::close(slave);
  ::close(master);
  EXPECT_TRUE(readFile(log).ends_with("#A,1\r\nGOTO,NOWHERE\r\nFATAL ERROR label not found\r\n")) << readFile(log);
}

// Further signals right behind the first do not cut the finishing short:
// the first one's status, the whole log.
TEST_F(InterruptProgramTest, FurtherSignalsWhileFinishing) {
  const auto log = file("run.log");
  const auto report = file("report.txt");
  const auto script = scriptFile(waitingScript(log, report, "ASK_FOR_DIR,started\nDELAY,600"));
  ChildProcess tarvex(TARVEX_PROGRAM, arguments(script));
  ASSERT_TRUE(tarvex.waitForOutput("(no terminal: cancel)")) << tarvex.output;
  // Pending signals are taken lowest number first, so SIGINT stays the
  // first one whether or not the program took it before the others came.
  tarvex.signal(SIGINT);
  tarvex.signal(SIGTERM);
  tarvex.signal(SIGINT);
  EXPECT_EQ(tarvex.finish(), 130) << tarvex.output;
  const std::string logText = readFile(log);
  EXPECT_NE(logText.find("#A,1\r\nASK_FOR_DIR,started\r\n"), std::string::npos) << logText;
  EXPECT_EQ(logText.find("#B,2"), std::string::npos) << logText;
  EXPECT_EQ(readFile(report), "before the wait\r\n");
}

}  // namespace
}  // namespace tarvex::test
