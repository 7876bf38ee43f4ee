// The log file: what it holds, when it is written, where and how.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine_fixture.h"

namespace tarvex::test {
namespace {

// Runs small scripts in the engine and checks the bytes of the log file they leave behind. A test
// takes a path from logPath, names it in the script's LOG line, lets the run end and reads the
// file back. Most checks compare the whole file with these three header lines plus the expected
// lines, so an extra or missing line fails too. Where state must be in place before the first line
// runs, the test calls prepare, sets the form's fields and then calls finish.
const std::string kHeader =
    "/___________________________________________/\r\n"
    "/_Tarvex V2.1________________________/\r\n"
    "/___________________________________________/\r\n";

class LogTest : public EngineTest {
 protected:
  // A fresh log path (host path) for each test.
  std::filesystem::path logPath() {
    // The counter lives as long as the test process, so a test that calls this twice gets two
    // different names, such as run1.log and run2.log.
    static int counter = 0;
    const auto dir = root_ / "logs";
    std::filesystem::create_directories(dir);
    return dir / ("run" + std::to_string(++counter) + ".log");
  }
};

TEST_F(LogTest, HoldsHeaderAndLinesFromTheLogLineOn) {
  const auto log = logPath();
  // Neither #A,1 nor the LOG line itself is in the file: entries begin with the line after LOG.
  ScriptRun r = run("#A,1\nLOG," + log.string() + "\n#B,2\nGOTO,END\n:END");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(readFile(log), kHeader + "#B,2\r\nGOTO,END\r\n:END\r\n");
}

TEST_F(LogTest, FatalErrorsBeforeLogAreInTheFile) {
  const auto log = logPath();
  // The run goes on after the failed GOTO here, which lets LOG be reached. The error message is
  // kept from before logging began, while the GOTO line that caused it is not.
  ScriptRun r = run("INTERNAL_TESTS\nGOTO,NOWHERE\nLOG," + log.string() + "\n#B,2");
  EXPECT_EQ(readFile(log), kHeader + "FATAL ERROR label not found\r\n#B,2\r\n");
}

TEST_F(LogTest, DebugThenNodebugKeepsTracesWithoutDump) {
  const auto log = logPath();
  ScriptRun r = run("LOG," + log.string() + "\nDEBUG\nGOTO,X\n:X\nNODEBUG\n#A,1");
  // A trace follows its line: Cmd, then one Par line for a parameter and a blank line. The label
  // has no parameters and so no blank line, and NODEBUG is logged without a trace.
  EXPECT_EQ(readFile(log), kHeader +
                               "DEBUG\r\n   Cmd = DEBUG\r\n"
                               "GOTO,X\r\n   Cmd = GOTO\r\n   Par = 'X'\r\n\r\n"
                               ":X\r\n   Cmd = :\r\n"
                               "NODEBUG\r\n#A,1\r\n");
}

TEST_F(LogTest, DebugAtTheEndAppendsTheVariableDump) {
  const auto log = logPath();
  ScriptRun r = run("LOG," + log.string() + "\nDEBUG\n#MINE,value");
  const std::string text = readFile(log);
  const std::string dumpStart = "//////////// VARIABLES /////////////\r\nFile_Filename = ";
  EXPECT_NE(text.find(dumpStart), std::string::npos);
  // The script's own variables follow DELTA_TIME in the dump, so MINE is the last one before the
  // closing rule.
  EXPECT_NE(text.find("\r\nDELTA_TIME = 0\r\nMINE = value\r\n////////////////////////////////////\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("MINE = value\r\n////////////////////////////////////\r\n"));
}

TEST_F(LogTest, NologAsLastLineWritesNothing) {
  const auto log = logPath();
  run("LOG," + log.string() + "\n#A,1\nNOLOG");
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(LogTest, FatalStopEndsTheFileWithTheMessage) {
  const auto log = logPath();
  ScriptRun r = run("LOG," + log.string() + "\nGOTO,NOWHERE\n#A,1");
  EXPECT_EQ(r.status, kExitFatal);
  EXPECT_EQ(readFile(log), kHeader + "GOTO,NOWHERE\r\nFATAL ERROR label not found\r\n");
}

TEST_F(LogTest, FatalStopWithDebugEndsWithTheDump) {
  const auto log = logPath();
  run("LOG," + log.string() + "\nDEBUG\nFOO");
  const std::string text = readFile(log);
  // FOO has no Cmd trace between its line and the error. The message's spelling is matched as the
  // engine writes it.
  const auto fatal = text.find("FOO\r\nFATAL ERROR Unknow Command : FOO\r\n//////////// VARIABLES /////////////\r\n");
  EXPECT_NE(fatal, std::string::npos) << text;
}

TEST_F(LogTest, SecondLogOnlyChangesTheName) {
  const auto first = logPath();
  const auto second = logPath();
  // The second LOG line is itself logged, because logging is already on when it runs, and the
  // entries gathered so far go to the new name.
  run("LOG," + first.string() + "\n#A,1\nLOG," + second.string() + "\n#B,1");
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_EQ(readFile(second), kHeader + "#A,1\r\nLOG," + second.string() + "\r\n#B,1\r\n");
}

TEST_F(LogTest, ExitWritesTheLogOnlyWhenLogging) {
  const auto log = logPath();
  run("LOG," + log.string() + "\nEXIT");
  EXPECT_EQ(readFile(log), kHeader + "EXIT\r\n");
}

TEST_F(LogTest, WindowsPathOnTheMachinesDrive) {
  ScriptRun r = run("LOG,C:\\tarvex-run.log\n#A,1");
  const auto host = machine_->hostPath("C:\\tarvex-run.log");
  ASSERT_TRUE(host);
  EXPECT_EQ(readFile(*host), kHeader + "#A,1\r\n");
}

TEST_F(LogTest, FolderIdentifierInTheName) {
  ScriptRun r = run("LOG,idDesktop\\run.log\n#A,1");
  // The expected path is built from the form's own folder table. An empty entry would reduce it to
  // \run.log, so that is ruled out first.
  const std::string desktop = r.form->FolderIds.entries()[0].Path;
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(r.form->LogFileName, desktop + "\\run.log");
  const auto host = machine_->hostPath(desktop + "\\run.log");
  ASSERT_TRUE(host);
  EXPECT_EQ(readFile(*host), kHeader + "#A,1\r\n");
}

TEST_F(LogTest, BytesStayInTheMachinesCodePage) {
  const auto log = logPath();
  // E9 is one byte here. Had the text been converted to UTF-8 on the way, the file would hold two
  // bytes in its place.
  run("LOG," + log.string() + "\n#X,caf\xE9");
  EXPECT_EQ(readFile(log), kHeader + "#X,caf\xE9\r\n");
}

TEST_F(LogTest, EntryWithLineBreakGivesAnExtraLine) {
  const auto log = logPath();
  ScriptRun r = prepare("LOG," + log.string());
  r.form->RunLog.emplace_back(" Completed in 1\r\nwindows");  // lands before the header
  finish(r);
  EXPECT_EQ(readFile(log), " Completed in 1\r\nwindows\r\n" + kHeader);
}

TEST_F(LogTest, UnwritableLogIsIgnored) {
  ScriptRun r = run("LOG,/nonexistent-dir/x/run.log\n#A,1");
  EXPECT_EQ(r.status, kExitOk);
}

TEST_F(LogTest, PendingOutputSavedAtTheEndButNotByExitWithoutLog) {
  const auto outAtEnd = logPath();
  ScriptRun r = prepare("#A,1");
  // The pending report is put straight into the form, so this run has neither a LOG nor an
  // OUT_FILE line. Reaching the end of the script saves it; EXIT below does not.
  r.form->OutFileName = outAtEnd.string();
  r.form->OutLines = {"one", "two"};
  finish(r);
  EXPECT_EQ(readFile(outAtEnd), "one\r\ntwo\r\n");

  const auto outAtExit = logPath();
  ScriptRun e = prepare("EXIT");
  e.form->OutFileName = outAtExit.string();
  e.form->OutLines = {"one"};
  finish(e);
  EXPECT_FALSE(std::filesystem::exists(outAtExit));
}

TEST_F(LogTest, ReplacesAnOlderFileWhole) {
  const auto log = logPath();
  // The old content is far longer than the header, so any part not cut off would show up behind
  // it.
  std::ofstream(log) << std::string(10000, 'o');
  run("LOG," + log.string());
  EXPECT_EQ(readFile(log), kHeader);
}

}  // namespace
}  // namespace tarvex::test
