// Start-up, the timers on the virtual clock, TIME and NOW, the system
// variables and INCLUDE.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine_fixture.h"

namespace tarvex::test {
namespace {

using std::chrono::milliseconds;

// Runs scripts in the engine on the virtual clock and checks when they end, what their variables
// hold and how the list of script lines changes. Most tests use run, which takes a script from
// start to end, and then read the loop's clock, the variables and the log. Tests of the start-up
// change the startup data first and go through prepareWith and finish. The last ones call the
// form's own methods directly, without letting the loop carry the run. Commands are executed by
// timer ticks, 50 ms apart unless the script changes that, and the expected times follow from
// this.
class RunLoopTest : public EngineTest {};

TEST_F(RunLoopTest, EmptyFileShowsTheCaptionAndEnds) {
  ScriptRun r = run("");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.ui->boxes, StringList{"Tarvex|Tarvex V2.1"});
  EXPECT_TRUE(r.form->RunLog.empty());
}

TEST_F(RunLoopTest, OnlyCommentsEndAtTheFirstTick) {
  ScriptRun r = run("; nothing here\r\n\r\n");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_TRUE(r.ui->boxes.empty());
  // The header is in the log's list although the script has no LOG line; such a run only writes no
  // file.
  EXPECT_EQ(r.form->RunLog, (StringList{"/___________________________________________/", "/_Tarvex V2.1________________________/",
                                        "/___________________________________________/"}));
  // Comments and blank lines cost no tick of their own, so the first tick already finds the end of
  // the script.
  EXPECT_EQ(r.loop->now(), milliseconds(50));
}

TEST_F(RunLoopTest, UnreadableScriptIsShownAndNoLineRuns) {
  ScriptRun r = prepareWith(defaultStartup(root_ / "no-such-script.scr"));
  EXPECT_EQ(finish(r), kExitFatal);
  ASSERT_EQ(r.ui->boxes.size(), 1u);
  EXPECT_NE(r.ui->boxes[0].find("no-such-script.scr"), std::string::npos) << r.ui->boxes[0];
  EXPECT_TRUE(r.form->RunLog.empty());
}

TEST_F(RunLoopTest, WithoutArgumentNoScriptScriptShowsTheCaption) {
  TarvexStartup startup = defaultStartup(std::nullopt);
  // Without an argument the script is looked for beside the program, so the program is placed in
  // an empty folder.
  startup.programFile = root_ / "empty-app" / "tarvex.exe";
  std::filesystem::create_directories(root_ / "empty-app");
  ScriptRun r = prepareWith(std::move(startup));
  EXPECT_EQ(finish(r), kExitOk);
  EXPECT_EQ(r.ui->boxes, StringList{"Tarvex|Tarvex V2.1"});
}

TEST_F(RunLoopTest, WithoutArgumentScriptScriptBesideTheProgramRuns) {
  const auto dir = root_ / "app-with-script";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "script.script") << "#FROM_DEFAULT,yes\r\n";
  TarvexStartup startup = defaultStartup(std::nullopt);
  startup.programFile = dir / "tarvex.exe";
  ScriptRun r = prepareWith(std::move(startup));
  EXPECT_EQ(finish(r), kExitOk);
  EXPECT_EQ(r.var("FROM_DEFAULT"), "yes");
}

struct TimingCase {
  std::string name;
  std::string script;
  // In milliseconds, and wider than 32 bits because the longest delay ends after 214748364800 ms.
  long long endsAt;  // the loop's clock when the run ended
};

class TimingTest : public EngineTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TimingTest, EndsWhenTheTimersSay) {
  ScriptRun r = run(GetParam().script);
  // On failure the last log entry is printed, which is usually the fatal error that stopped the
  // script.
  EXPECT_EQ(r.status, kExitOk) << (r.form->RunLog.empty() ? "" : r.form->RunLog.back());
  EXPECT_EQ(r.loop->now(), milliseconds(GetParam().endsAt));
}

// Each sum follows the ticks. With \"GOTO,L\" and \":L\" the jump runs at 50, the label at 100 and
// the end is found at 150. DELAY,600 runs at 50, waits 60000 and needs one more interval of 50,
// ending at 60100. TIMING_RUN,500 itself still runs at 50; the two lines after it and the end take
// 500 each, which makes 1550.
INSTANTIATE_TEST_SUITE_P(
    Timers, TimingTest,
    ::testing::Values(
        // One line: its tick at 50 ms, the end of the script at the next tick.
        TimingCase{"OneLine", "#A,1", 100},
        TimingCase{"JumpCostsTheLabelTick", "GOTO,L\n:L", 150},
        // DELAY,n: n tenths of a second plus one command interval.
        TimingCase{"Delay600", "DELAY,600", 50 + 60000 + 50},
        TimingCase{"DelayOne", "DELAY,1\n#A,1", 50 + 100 + 50 + 50},
        // Zero or less is raised to the smallest interval, 1 ms.
        TimingCase{"DelayZero", "DELAY,0", 50 + 1 + 50},
        TimingCase{"DelayNegative", "DELAY,-3", 50 + 1 + 50},
        TimingCase{"DelayHuge", "DELAY,2147483647", 50 + 214748364700LL + 50},
        // TIMING_RUN applies from the next line on.
        TimingCase{"TimingRun500", "TIMING_RUN,500\n#A,1\n#B,1", 50 + 500 + 500 + 500},
        TimingCase{"TimingRunZero", "TIMING_RUN,0\n#A,1", 50 + 1 + 1},
        TimingCase{"TimingRunNegative", "TIMING_RUN,-100\n#A,1", 50 + 1 + 1},
        TimingCase{"TimingRunHex", "TIMING_RUN,$64\n#A,1", 50 + 100 + 100}),
    [](const auto& info) { return info.param.name; });

TEST_F(RunLoopTest, DeltaTimeMeasuresFromTimeWithParameter) {
  // TIME,START runs at 50 ms, DELAY at 100 and the last TIME at 60150. The difference of 60.1
  // seconds is shown in whole seconds, as one minute.
  ScriptRun r = run("TIME,START\nDELAY,600\nTIME");
  EXPECT_EQ(r.var("DELTA_TIME"), "00:01:00");
}

TEST_F(RunLoopTest, TimeWithoutParameterKeepsTheBase) {
  // FIRST copies DELTA_TIME before the last TIME overwrites it, so both readings can be checked
  // after the run.
  ScriptRun r = run("TIME,a\nTIME\n#FIRST,#DELTA_TIME\nDELAY,50\nTIME");
  EXPECT_EQ(r.var("FIRST"), "00:00:00");
  EXPECT_EQ(r.var("DELTA_TIME"), "00:00:05");
}

TEST_F(RunLoopTest, TimeWithoutEarlierBaseGivesTheTimeOfDay) {
  ScriptRun r = run("TIME");
  // With no base set, the clock's own time is shown. The value rests on the fixture's start time
  // and would change with it.
  EXPECT_EQ(r.var("DELTA_TIME"), "10:00:00");
}

TEST_F(RunLoopTest, TimeWithParameterResetsDeltaTime) {
  ScriptRun r = run("#DELTA_TIME,x\nTIME,go");
  EXPECT_EQ(r.var("DELTA_TIME"), "0");
}

TEST_F(RunLoopTest, NowYieldsTheCurrentDateAndTime) {
  std::tm local{};
  const std::time_t start = std::chrono::system_clock::to_time_t(startTime());
  localtime_r(&start, &local);
  const std::string expected = dateTimeText(local);
  // The name is matched in any case, and in \"#NOW!\" it ends before the exclamation mark. X and Y
  // are set 50 and 100 ms after the start and must still give the start's text.
  ScriptRun r = run("#X,#now\n#Y,at #NOW!\nDELAY,600\n#Z,#NOW");
  EXPECT_EQ(r.var("X"), expected);
  EXPECT_EQ(r.var("Y"), "at " + expected + "!");
  EXPECT_EQ(r.var("NOW"), expected);  // the stored value is the start-up time
  EXPECT_NE(r.var("Z"), expected);    // a minute later
}

TEST_F(RunLoopTest, SystemVariablesInTheirOrder) {
  ScriptRun r = run("EXIT");
  const VariableTable& v = r.form->Variables;
  // Positions matter in this table, not just names: the fixed indexes and the neighbours checked
  // below fail if a variable is inserted or moved.
  EXPECT_EQ(v.name(0), "File_Filename");
  EXPECT_EQ(v.name(18), "File_SpecialBuild");
  EXPECT_EQ(v.name(19), "OSVERSION");
  EXPECT_EQ(v.name(20), "OS_NAME");
  EXPECT_LT(v.find("OS_ID"), v.find("USERNAME"));
  EXPECT_LT(v.find("TMPDIR"), v.find("APPDIR"));
  EXPECT_LT(v.find("DRIVES"), v.find("CDROM"));
  EXPECT_LT(v.find("NULL"), v.find("CL_BLACK"));
  EXPECT_EQ(v.find("CL_WHITE") + 1, v.find("PCI_VendorID"));
  const int last = r.form->LastSystemVariable;
  EXPECT_EQ(v.name(last), "PCI_MaximumLatency");
  // DELTA_TIME comes directly after the last system variable, so it is the first entry beyond
  // LastSystemVariable.
  EXPECT_EQ(v.name(last + 1), "DELTA_TIME");
  EXPECT_EQ(v.value(last + 1), "0");
  EXPECT_EQ(r.var("APPDIR"), appDir_.string());
  EXPECT_EQ(r.var("USERDIR"), "");
  EXPECT_EQ(r.var("CL_FUCHSIA"), "clFuchsia");
  // Drives and Windows folder are compared with what the component reports, not with fixed texts,
  // so the check holds for any machine setup.
  EXPECT_EQ(r.var("DRIVES"), r.form->Kel_API1().LogicalDrives());
  EXPECT_EQ(r.var("WINDIR"), r.form->Kel_API1().WindowsDirectory());
  EXPECT_EQ(r.var("OSVERSION").value_or("").empty(), false);
}

TEST_F(RunLoopTest, FolderIdsComeFromTheSystemInformationComponent) {
  ScriptRun r = run("EXIT");
  const auto& ids = r.form->FolderIds.entries();
  ASSERT_EQ(ids.size(), 30u);
  TKel_API& kel = r.form->Kel_API1();
  kel.setRoot(TRootID::idFonts);
  EXPECT_EQ(ids[16].Path, kel.Path());
  // Two empty paths would also be equal, so the comparison above proves something only together
  // with this check.
  EXPECT_FALSE(ids[16].Path.empty());
}

// --- INCLUDE ------------------------------------------------------------------

TEST_F(RunLoopTest, IncludeReachedTwiceInsertsTwice) {
  writeAppFile("part.scr", "; a part\r\n:PART\r\n  INC,#P\r\n");
  ScriptRun r = run("#I,0\n:TOP\nINC,#I\nINCLUDE,part.scr\nEQUAL,#I,2\nON_NOT_EQUAL,TOP");
  EXPECT_EQ(r.status, kExitOk);
  // First pass: P 1. Second pass: the new copy and the old one run: P 3.
  EXPECT_EQ(r.var("P"), "3");
  // The script has 6 lines. Each INCLUDE adds 2, since the part's comment line is dropped, so two
  // passes give 6 + 2 + 2 = 10.
  EXPECT_EQ(r.form->ScriptLines.size(), 10u);
  // INCLUDE stays at index 3 and a new copy goes in right behind it, pushing the older one down.
  // The label is found at 4, in the newest copy, whatever the case of the name.
  EXPECT_EQ(r.form->FindLabel("part"), 4);
  EXPECT_EQ(r.form->ScriptLines[3], "INCLUDE,part.scr");
}

TEST_F(RunLoopTest, IncludeOfMissingFileIsFatal) {
  ScriptRun r = run("INCLUDE,no-such-part.scr\n#A,1");
  EXPECT_EQ(r.status, kExitFatal);
  EXPECT_EQ(r.log(), StringList{"FATAL ERROR INCLUDE: 'no-such-part.scr' is neither beside the program nor beside "
                                "the script"});
  EXPECT_EQ(r.var("A"), std::nullopt);
}

TEST_F(RunLoopTest, IncludeFromSubfolderAnyCaseAndNested) {
  // The nested INCLUDE names its file from the program's folder, not from the folder of the file
  // it stands in. AFTER shows that the rest of this file still runs once the nested lines are
  // done.
  writeAppFile("sub/Inner.scr", "#INNER,1\r\nINCLUDE,sub\\deeper.scr\r\n#AFTER,1");
  writeAppFile("sub/deeper.scr", "#DEEPER,1\0#IGNORED,1");
  ScriptRun r = run("INCLUDE,SUB\\inner.SCR\n#LAST,1");
  EXPECT_EQ(r.status, kExitOk) << (r.form->RunLog.empty() ? "" : r.form->RunLog.back());
  EXPECT_EQ(r.var("INNER"), "1");
  EXPECT_EQ(r.var("DEEPER"), "1");
  EXPECT_EQ(r.var("IGNORED"), std::nullopt);
  EXPECT_EQ(r.var("AFTER"), "1");
  EXPECT_EQ(r.var("LAST"), "1");
}

TEST_F(RunLoopTest, GotoIntoIncludedLabel) {
  // The label only exists once INCLUDE has inserted it.
  writeAppFile("labels.scr", "GOTO,SKIP\r\n:INSIDE\r\n#IN,1\r\nEXIT\r\n:SKIP");
  ScriptRun r = run("INCLUDE,labels.scr\nGOTO,INSIDE");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.var("IN"), "1");
}

}  // namespace
}  // namespace tarvex::test

namespace tarvex::test {
namespace {

TEST_F(RunLoopTest, SplitLineKeepsRawAndSubstitutesCommandParams) {
  ScriptRun r = run("#A,1");
  // The finished run has left A as 1. The keyword is put in capitals, \"\\,\" is a comma that does
  // not separate, and two commas in a row give an empty parameter. The raw list keeps blanks and
  // names, while the other is trimmed and filled in: \" #A \" becomes \"1\" and \"#a#A\" becomes
  // \"11\".
  r.form->SplitLine("inc, #A ,b\\,c,,#a#A");
  EXPECT_EQ(r.form->CurrentKeyword, "INC");
  EXPECT_EQ(r.form->RawParams, (StringList{" #A ", "b,c", "", "#a#A"}));
  EXPECT_EQ(r.form->CommandParams, (StringList{"1", "b,c", "", "11"}));
  // In a label line the comma separates nothing. Both lists must come out empty, so what the line
  // before left in them is cleared.
  r.form->SplitLine(":LABEL,X");
  EXPECT_EQ(r.form->CurrentKeyword, ":");
  EXPECT_TRUE(r.form->RawParams.empty());
  EXPECT_TRUE(r.form->CommandParams.empty());
}

TEST_F(RunLoopTest, ClosingTheWindowFinishesTheRun) {
  const auto out = root_ / "closed.txt";
  ScriptRun r = prepare("DELAY,600\n#A,1");
  // The start-up steps are called by hand and the loop is never run, so the script is still
  // unfinished when the window closes.
  r.form->FormCreate();
  r.form->FormShow();
  r.form->OutFileName = out.string();
  r.form->OutLines = {"pending"};
  r.form->FormClose();
  EXPECT_TRUE(r.form->ended());
  // The pending report is saved although the script has no LOG line, as at the end of a script and
  // unlike EXIT.
  EXPECT_EQ(readFile(out), "pending\r\n");
  // With the command timer off, a later turn of the loop cannot run further script lines in a
  // closed form.
  EXPECT_FALSE(r.loop->isEnabled(r.form->T_CmdRun));
}

}  // namespace
}  // namespace tarvex::test
