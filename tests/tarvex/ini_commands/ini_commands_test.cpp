// INI_KEY_READ, INI_KEY_WRITE, INI_KEY_DEL and INI_SEC_DEL from scripts on a
// fresh machine: INIVALUE, ErrorFlag, fatal errors and the files afterwards.
#include <gtest/gtest.h>

#include <string>

#include "file_script_case.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

// Runs each table row as a script on a machine holding the row's files, then compares exit status,
// log, variables, ErrorFlag and file contents. The rows are grouped into reading, writing,
// deleting and parameter counts, and runCase handles them all. Rows that expect a fatal error
// either end with status 1 or start with INTERNAL_TESTS, which lets the script run on so that
// later state can be checked. IniCommandTest at the end covers two cases that need a path worked
// out at run time or a variable set from outside the script.
TEST_P(FileScriptTest, LeavesTheExpectedState) { runCase(GetParam()); }

// Speed stands in both sections with different values, so a lookup that ignored the section would
// give 100 where 10 is expected. Duplex has blanks around its name and value, and Name has quotes,
// which a read drops: " Full " reads as Full and "A B" without its quotes. The same text serves as
// the expected content after refused writes, so the blanks, the quotes and the empty line must all
// survive byte for byte. Changing this string changes the meaning of many rows.
const std::string kNet = "[Net]\r\nSpeed=100\r\nDuplex = Full \r\nName=\"A B\"\r\n\r\n[Other]\r\nSpeed=10\r\n";
// Rows that start without this file give the folder through kIniFolder instead.
// WrittenValueReadsBack writes under this name and reads C:\INI\NET.INI, so file names have to
// match without regard to case, as section and key names do.
const std::string kIni = "C:\\INI\\net.ini";
// Rows that use this path set the third field of the file to true, which makes it read-only. The
// commands then differ: INI_KEY_WRITE and INI_SEC_DEL raise a fatal error, while INI_KEY_DEL
// carries on without a log line. In each case the file has to keep its old content. A write is
// refused even when the value is the one already there, so it must not be skipped as a change of
// nothing.
const std::string kReadOnlyIni = "C:\\INI\\ro.ini";
// For rows where the folder has to exist but the ini file must not. A write creates a missing
// file, yet it does not create a missing folder: MissingFolderStopsTheRun expects a fatal error
// there. Without this entry, CreatesTheFileWithSectionAndKey would meet that error instead of
// making new.ini.
const MachineFile kIniFolder{"C:\\INI\\"};

// --- INI_KEY_READ ------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Read, FileScriptTest,
    ::testing::Values(
        FileScriptCase{"ValueOfTheKey", {{kIni, kNet}}, "INI_KEY_READ," + kIni + ",Net,Speed", 0, {},
                       {{"INIVALUE", "100"}}, false, {}, {{kIni, kNet}}},
        FileScriptCase{"SectionAndKeyInAnotherCase", {{kIni, kNet}}, "INI_KEY_READ," + kIni + ",nET,sPEED", 0, {},
                       {{"INIVALUE", "100"}}},
        FileScriptCase{"SameKeyInAnotherSection", {{kIni, kNet}}, "INI_KEY_READ," + kIni + ",other,speed", 0, {},
                       {{"INIVALUE", "10"}}},
        FileScriptCase{"BlanksAroundNameAndValueDropped", {{kIni, kNet}}, "INI_KEY_READ," + kIni + ",Net,Duplex", 0,
                       {}, {{"INIVALUE", "Full"}}},
        FileScriptCase{"QuotesAroundValueDropped", {{kIni, kNet}}, "INI_KEY_READ," + kIni + ",Net,Name", 0, {},
                       {{"INIVALUE", "A B"}}},
        FileScriptCase{"MissingKeyReadsEmptyAndContinues", {{kIni, kNet}},
                       "INI_KEY_READ," + kIni + ",Net,Speed\nINI_KEY_READ," + kIni + ",Net,Mtu\n#AFTER,1", 0, {},
                       {{"INIVALUE", ""}, {"AFTER", "1"}}, false},
        FileScriptCase{"MissingSectionReadsEmpty", {{kIni, kNet}},
                       "INI_KEY_READ," + kIni + ",Net,Speed\nINI_KEY_READ," + kIni + ",Nothing,Speed", 0, {},
                       {{"INIVALUE", ""}}, false},
        FileScriptCase{"MissingFileReadsEmptyAndIsNotCreated", {{kIni, kNet}},
                       "INI_KEY_READ," + kIni + ",Net,Speed\nINI_KEY_READ,C:\\INI\\none.ini,Net,Speed", 0, {},
                       {{"INIVALUE", ""}}, false, {}, {{"C:\\INI\\none.ini", std::nullopt}}},
        FileScriptCase{"MissingFolderReadsEmpty", {}, "INI_KEY_READ,C:\\NoFolder\\x.ini,Net,Speed", 0, {},
                       {{"INIVALUE", ""}}, false},
        FileScriptCase{"MissingKeyLeavesASetErrorFlag", {{kIni, kNet}},
                       "FINDSTRING,abc,x\nINI_KEY_READ," + kIni + ",Net,Mtu", 0, {}, {{"INIVALUE", ""}}, true},
        FileScriptCase{"ValueCutTo1023Characters", {{kIni, "[S]\r\nLong=" + std::string(1500, 'v') + "\r\n"}},
                       "INI_KEY_READ," + kIni + ",S,Long", 0, {}, {{"INIVALUE", std::string(1023, 'v')}}},
        FileScriptCase{"ValueOf1023CharactersWhole", {{kIni, "[S]\r\nLong=" + std::string(1022, 'v') + "w\r\n"}},
                       "INI_KEY_READ," + kIni + ",S,Long", 0, {}, {{"INIVALUE", std::string(1022, 'v') + "w"}}},
        FileScriptCase{"SectionAndKeyNotExpanded", {{kIni, "[idFonts]\r\nidFonts=1\r\n"}},
                       "INI_KEY_READ," + kIni + ",idFonts,idFonts", 0, {}, {{"INIVALUE", "1"}}},
        FileScriptCase{"VariablesSubstitutedInEveryParameter", {{kIni, kNet}},
                       "#F," + kIni + "\n#S,Net\n#K,Speed\nINI_KEY_READ,#F,#S,#K", 0, {}, {{"INIVALUE", "100"}}},
        FileScriptCase{"BareNameInTheWindowsDirectory", {{"%WINDIR%\\setup.ini", "[Setup]\r\nDone=yes\r\n"}},
                       "INI_KEY_READ,setup.ini,SETUP,done", 0, {}, {{"INIVALUE", "yes"}}},
        FileScriptCase{"OverwritesAProtectedVariable", {{kIni, kNet}},
                       "INI_KEY_READ," + kIni + ",Net,Speed\nINTERNAL_TESTS\n#INIVALUE,x", 0,
                       {"FATAL ERROR Can not overwrite a system variable"}, {{"INIVALUE", "100"}}}),
    fileCaseName);

// --- INI_KEY_WRITE -------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Write, FileScriptTest,
    ::testing::Values(
        FileScriptCase{"CreatesTheFileWithSectionAndKey", {kIniFolder}, "INI_KEY_WRITE,C:\\INI\\new.ini,Setup,Path,C:\\Drv", 0,
                       {}, {{"INIVALUE", "C:\\Drv"}}, false, {},
                       {{"C:\\INI\\new.ini", "[Setup]\r\nPath=C:\\Drv\r\n"}}},
        FileScriptCase{"ChangesOnlyItsLine",
                       {{kIni, "; made by hand\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"}},
                       "INI_KEY_WRITE," + kIni + ",a,X,5", 0, {}, {{"INIVALUE", "5"}}, false, {},
                       {{kIni, "; made by hand\r\n[A]\r\nx=5\r\n\r\n[B]\r\ny=2\r\n"}}},
        FileScriptCase{"NewKeyAtTheEndOfItsSection",
                       {{kIni, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"}},
                       "INI_KEY_WRITE," + kIni + ",A,z,3", 0, {}, {{"INIVALUE", "3"}}, false, {},
                       {{kIni, "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"}}},
        FileScriptCase{"NewSectionAtTheEnd", {{kIni, "[A]\r\nx=1\r\n"}}, "INI_KEY_WRITE," + kIni + ",C,k,v", 0, {},
                       {{"INIVALUE", "v"}}, false, {}, {{kIni, "[A]\r\nx=1\r\n[C]\r\nk=v\r\n"}}},
        FileScriptCase{"WrittenValueReadsBack", {kIniFolder},
                       "INI_KEY_WRITE," + kIni + ",S,K,some value\nINI_KEY_READ,C:\\INI\\NET.INI,s,k\n#R,#INIVALUE", 0,
                       {}, {{"R", "some value"}}},
        // A line ending in a comma has no empty last parameter: the empty value
        // comes from a variable.
        FileScriptCase{"EmptyValue", {kIniFolder}, "#E,\nINI_KEY_WRITE," + kIni + ",S,K,#E", 0, {}, {{"INIVALUE", ""}}, false, {},
                       {{kIni, "[S]\r\nK=\r\n"}}},
        FileScriptCase{"BareNameInTheWindowsDirectory", {},
                       "INI_KEY_WRITE,setup.ini,Setup,Done,yes\nINI_KEY_READ,setup.ini,Setup,Done", 0, {}, {{"INIVALUE", "yes"}},
                       false, {}, {{"%WINDIR%\\setup.ini", "[Setup]\r\nDone=yes\r\n"}}},
        FileScriptCase{"ReadOnlyFileStopsTheRunAndStaysWhole", {{kReadOnlyIni, kNet, true}},
                       "INI_KEY_WRITE," + kReadOnlyIni + ",Net,Speed,1000\n#AFTER,1", 1, {"FATAL ERROR INI_KEY_WRITE"},
                       {{"INIVALUE", ""}, {"AFTER", std::nullopt}}, {}, {}, {{kReadOnlyIni, kNet}}},
        FileScriptCase{"ReadOnlyFileSameValueStillRefused", {{kReadOnlyIni, kNet, true}},
                       "INTERNAL_TESTS\nINI_KEY_WRITE," + kReadOnlyIni + ",Net,Speed,100", 0,
                       {"FATAL ERROR INI_KEY_WRITE"}, {}, true, {}, {{kReadOnlyIni, kNet}}},
        FileScriptCase{"MissingFolderStopsTheRun", {}, "INI_KEY_WRITE,C:\\NoFolder\\x.ini,A,x,1", 1,
                       {"FATAL ERROR INI_KEY_WRITE"}, {{"INIVALUE", ""}}, {}, {},
                       {{"C:\\NoFolder\\x.ini", std::nullopt}}},
        FileScriptCase{"RefusedWriteGoesToTheHandler", {{kReadOnlyIni, kNet, true}},
                       "INI_KEY_WRITE," + kReadOnlyIni + ",Net,Speed,1000\n#SKIPPED,1\n:ON_FATAL_ERROR\n#HANDLED,1", 0,
                       {"FATAL ERROR INI_KEY_WRITE"}, {{"SKIPPED", std::nullopt}, {"HANDLED", "1"}}, false, {},
                       {{kReadOnlyIni, kNet}}},
        FileScriptCase{"KeyWithEqualsRefused", {{kIni, kNet}}, "INTERNAL_TESTS\nINI_KEY_WRITE," + kIni + ",Net,a=b,1", 0,
                       {"FATAL ERROR INI_KEY_WRITE"}, {{"INIVALUE", ""}}, true, {}, {{kIni, kNet}}},
        FileScriptCase{"KeyLikeASectionRefused", {{kIni, kNet}},
                       "INTERNAL_TESTS\nINI_KEY_WRITE," + kIni + ",Net,[Evil],1", 0, {"FATAL ERROR INI_KEY_WRITE"}, {},
                       true, {}, {{kIni, kNet}}},
        FileScriptCase{"KeyLikeACommentRefused", {{kIni, kNet}},
                       "INTERNAL_TESTS\nINI_KEY_WRITE," + kIni + ",Net,;x,1", 0, {"FATAL ERROR INI_KEY_WRITE"}, {}, true,
                       {}, {{kIni, kNet}}},
        FileScriptCase{"SuccessLeavesErrorFlagSet", {kIniFolder}, "FINDSTRING,a,b\nINI_KEY_WRITE," + kIni + ",S,K,V", 0, {},
                       {{"INIVALUE", "V"}}, true, {}, {{kIni, "[S]\r\nK=V\r\n"}}}),
    fileCaseName);

// --- INI_KEY_DEL and INI_SEC_DEL ---------------------------------------------------
const std::string kAB = "[A]\r\nx=1\r\ny=2\r\n[B]\r\nx=3\r\n";

// Deleting what is not there is no error for a key, whether the key, the file or the folder is
// missing. For a section, a missing section or file is accepted, but a missing folder is fatal.
// kAB has x in both sections, so deleting a,X has to take out x=1 and leave x=3 under [B].
// Deleting section a removes its header and both of its keys, and the file then starts with [B].
// INI_KEY_DEL does not touch INIVALUE: KeyDeleteLeavesIniValue still finds the 2 it read before
// the key went.
INSTANTIATE_TEST_SUITE_P(
    Delete, FileScriptTest,
    ::testing::Values(
        FileScriptCase{"KeyRemovedFromItsSectionOnly", {{kIni, kAB}}, "INI_KEY_DEL," + kIni + ",a,X", 0, {}, {}, false,
                       {}, {{kIni, "[A]\r\ny=2\r\n[B]\r\nx=3\r\n"}}},
        FileScriptCase{"MissingKeyContinues", {{kIni, kAB}}, "INI_KEY_DEL," + kIni + ",A,z\n#AFTER,1", 0, {},
                       {{"AFTER", "1"}}, false, {}, {{kIni, kAB}}},
        FileScriptCase{"MissingFileContinuesAndIsNotCreated", {}, "INI_KEY_DEL,C:\\INI\\none.ini,A,x\n#AFTER,1", 0, {},
                       {{"AFTER", "1"}}, false, {}, {{"C:\\INI\\none.ini", std::nullopt}}},
        FileScriptCase{"MissingFolderContinues", {}, "INI_KEY_DEL,C:\\NoFolder\\x.ini,A,x\n#AFTER,1", 0, {},
                       {{"AFTER", "1"}}, false},
        FileScriptCase{"ReadOnlyFileContinuesAndStaysWhole", {{kReadOnlyIni, kAB, true}},
                       "INI_KEY_DEL," + kReadOnlyIni + ",A,x\n#AFTER,1", 0, {}, {{"AFTER", "1"}}, false, {},
                       {{kReadOnlyIni, kAB}}},
        FileScriptCase{"KeyDeleteLeavesErrorFlagSet", {{kIni, kAB}}, "FINDSTRING,a,b\nINI_KEY_DEL," + kIni + ",A,x", 0,
                       {}, {}, true},
        FileScriptCase{"KeyDeleteLeavesIniValue", {{kIni, kAB}},
                       "INI_KEY_READ," + kIni + ",A,y\nINI_KEY_DEL," + kIni + ",A,y", 0, {}, {{"INIVALUE", "2"}}, false, {},
                       {{kIni, "[A]\r\nx=1\r\n[B]\r\nx=3\r\n"}}},
        FileScriptCase{"SectionRemovedWithItsKeys", {{kIni, kAB}}, "INI_SEC_DEL," + kIni + ",a", 0, {}, {}, false, {},
                       {{kIni, "[B]\r\nx=3\r\n"}}},
        FileScriptCase{"SectionGoneReadsEmpty", {{kIni, kAB}},
                       "INI_KEY_READ," + kIni + ",B,x\nINI_SEC_DEL," + kIni + ",B\nINI_KEY_READ," + kIni + ",B,x", 0, {},
                       {{"INIVALUE", ""}}, false, {}, {{kIni, "[A]\r\nx=1\r\ny=2\r\n"}}},
        FileScriptCase{"MissingSectionContinues", {{kIni, kAB}}, "INI_SEC_DEL," + kIni + ",C\n#AFTER,1", 0, {},
                       {{"AFTER", "1"}}, false, {}, {{kIni, kAB}}},
        FileScriptCase{"SectionOfMissingFileContinues", {kIniFolder}, "INI_SEC_DEL,C:\\INI\\none.ini,A\n#AFTER,1", 0, {},
                       {{"AFTER", "1"}}, false, {}, {{"C:\\INI\\none.ini", std::nullopt}}},
        FileScriptCase{"SectionOfReadOnlyFileStopsTheRun", {{kReadOnlyIni, kAB, true}},
                       "INI_SEC_DEL," + kReadOnlyIni + ",A\n#AFTER,1", 1, {"FATAL ERROR INI_SEC_DEL"},
                       {{"AFTER", std::nullopt}}, {}, {}, {{kReadOnlyIni, kAB}}},
        FileScriptCase{"SectionInMissingFolderStopsTheRun", {}, "INI_SEC_DEL,C:\\NoFolder\\x.ini,A", 1,
                       {"FATAL ERROR INI_SEC_DEL"}},
        FileScriptCase{"SectionInTheWindowsDirectory", {{"%WINDIR%\\setup.ini", kAB}}, "INI_SEC_DEL,SETUP.INI,B", 0,
                       {}, {}, false, {}, {{"%WINDIR%\\setup.ini", "[A]\r\nx=1\r\ny=2\r\n"}}}),
    fileCaseName);

// --- parameter counts ------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Counts, FileScriptTest,
    ::testing::Values(
        FileScriptCase{"ReadWithTwo", {}, "INTERNAL_TESTS\nINI_KEY_READ,a.ini,S", 0,
                       {"FATAL ERROR Incorrect number of params for INI_KEY_READ"}, {{"INIVALUE", ""}}, true},
        FileScriptCase{"ReadWithFour", {}, "INTERNAL_TESTS\nINI_KEY_READ,a.ini,S,K,V", 0,
                       {"FATAL ERROR Incorrect number of params for INI_KEY_READ"}},
        FileScriptCase{"WriteWithThree", {}, "INTERNAL_TESTS\nINI_KEY_WRITE,a.ini,S,K", 0,
                       {"FATAL ERROR Incorrect number of params for INI_KEY_WRITE"}, {}, true,
                       {}, {{"%WINDIR%\\a.ini", std::nullopt}}},
        FileScriptCase{"WriteWithFive", {}, "INTERNAL_TESTS\nINI_KEY_WRITE,a.ini,S,K,V,W", 0,
                       {"FATAL ERROR Incorrect number of params for INI_KEY_WRITE"}, {{"INIVALUE", ""}}, {}, {},
                       {{"%WINDIR%\\a.ini", std::nullopt}}},
        FileScriptCase{"DelWithTwo", {}, "INTERNAL_TESTS\nINI_KEY_DEL,a.ini,S", 0,
                       {"FATAL ERROR Incorrect number of params for INI_KEY_DEL"}},
        FileScriptCase{"DelWithFour", {}, "INTERNAL_TESTS\nINI_KEY_DEL,a.ini,S,K,V", 0,
                       {"FATAL ERROR Incorrect number of params for INI_KEY_DEL"}},
        FileScriptCase{"SectionDelWithOne", {}, "INTERNAL_TESTS\nINI_SEC_DEL,a.ini", 0,
                       {"FATAL ERROR Incorrect number of params for INI_SEC_DEL"}},
        FileScriptCase{"SectionDelWithThree", {{"%WINDIR%\\a.ini", kAB}}, "INTERNAL_TESTS\nINI_SEC_DEL,a.ini,A,B", 0,
                       {"FATAL ERROR Incorrect number of params for INI_SEC_DEL"}, {}, {}, {},
                       {{"%WINDIR%\\a.ini", kAB}}},
        FileScriptCase{"StopsWithoutTestMode", {}, "ini_key_read", 1,
                       {"FATAL ERROR Incorrect number of params for INI_KEY_READ"}}),
    fileCaseName);

// --- what a table row cannot say ---------------------------------------------------------

class IniCommandTest : public FileScriptTest {};

// The file parameter expands special-folder identifiers; the file lands in
// that folder.
TEST_F(IniCommandTest, FileNameExpandsFolderIdentifiers) {
  // The read spells the file, section and key in another case than the write, so it succeeds only
  // if both lines expand to the same folder and the names are compared without regard to case.
  ScriptRun r = run("INI_KEY_WRITE,idFonts\\fonts.ini,Fonts,Count,3\nINI_KEY_READ,idFonts\\FONTS.INI,fonts,count");
  // ASSERT, because the checks below mean nothing after a run that stopped; the log is printed to
  // show which command failed.
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.log());
  // A write also leaves its value in INIVALUE, but a read that finds nothing empties it. The 3
  // therefore comes from the second command and is not left over from the first.
  EXPECT_EQ(r.var("INIVALUE"), "3");
  // The form's own expansion gives the path, so the test does not depend on where this machine
  // keeps its fonts.
  const std::string expanded = r.form->ExpandFolderIds("idFonts\\fonts.ini");
  // Guards the next check: if the identifier were left as it is, the test would go on to look for
  // the file under a path that still contains idFonts.
  ASSERT_EQ(expanded.find("idFonts"), std::string::npos) << expanded;
  // The exact content of a new file: the section line, then the key without blanks around the
  // equals sign, each ending in CR LF.
  EXPECT_EQ(readFile(host(expanded)), "[Fonts]\r\nCount=3\r\n");
}

// A value with line breaks (from a variable: script lines cannot hold one)
// would write other sections and keys than the one asked for. It is refused
// and the file stays whole.
TEST_F(IniCommandTest, ValueWithLineBreakRefusedFileWhole) {
  // The file already has Speed=100 under [Net], so a write that got through even in part would
  // show up as a difference from kNet.
  give({kIni, kNet});
  // INTERNAL_TESTS keeps the script going after the fatal error, so #AFTER can show that the next
  // line was reached. The script names #EVIL only; its text is filled in when the line runs.
  // prepare is used in place of run to leave room for setting the variable first.
  ScriptRun r = prepare("INTERNAL_TESTS\nINI_KEY_WRITE," + kIni + ",Net,Speed,#EVIL\n#AFTER,1");
  // These steps replace the single call to run used in the test above: the form is created and
  // shown, the variable is set, and the loop then runs the script.
  r.form->FormCreate();
  r.form->FormShow();
  // Written as it stands, this value would turn the line Speed=100 into Speed=1 followed by a
  // [Boot] section with a shell key. Duplex and Name, which come after Speed in kNet, would then
  // fall under [Boot] as well.
  r.form->SetVariable("EVIL", "1\r\n[Boot]\r\nshell=evil.exe");
  // The variable has to be in place before this call. Otherwise the write would not see the line
  // breaks, and the expected refusal would not be tested.
  r.loop->run();
  // The whole log is compared, so one refused write has to give one entry and the lines around it
  // none.
  EXPECT_EQ(r.log(), StringList{"FATAL ERROR INI_KEY_WRITE"});
  EXPECT_EQ(r.var("AFTER"), "1");
  // A successful write leaves the written value here, as the Write rows show, so a refused one
  // must not leave any part of the value behind.
  EXPECT_EQ(r.var("INIVALUE"), "");
  // Compares the complete content, which also catches added sections that a check of Speed alone
  // would miss.
  expectFile({kIni, kNet});
}

}  // namespace
}  // namespace tarvex::test
