// FILE_MKDIR, FILE_EXISTS and FILE_DIREXISTS from scripts: the folders made,
// the fatal errors, and ErrorFlag (true when the thing is missing) as the
// conditional jumps read it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "file_command_fixture.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

// Runs scripts that make folders or test for files and folders, and compares the outcome with a
// table row. The body seeds the row's files, runs the script and leaves the comparison to
// expectOutcome. The Exists and DirExists rows mostly look at ErrorFlag, while the Mkdir rows look
// at the folders made and at the fatal error that stops the script. The last test stands apart
// from the tables because it has to change the current directory of the whole process around its
// run.
struct FolderCase {
  const char* name;
  // Either kFiles or nothing. Rows that start empty show that FILE_MKDIR makes the parents too, as
  // C:\A\B\C does with no C:\A there.
  Entries before;
  // Where ErrorFlag matters, an earlier "FILE_EXISTS,C:\none" sets it on purpose.
  // ErrorFlagUntouched then proves that FILE_MKDIR leaves it true, and the ClearedBeforeTheTest
  // rows prove that a successful test resets it to false.
  std::string script;
  // An uncaught fatal error shows in three places: .status is 1, .log has the "FATAL ERROR" line
  // and .boxes has the message window. With an :ON_FATAL_ERROR label the log line remains, but the
  // script goes on at the label, so such a row expects HANDLED to be "1" and AFTER to stay unset.
  Outcome outcome;
};

// Has to share the namespace of FolderCase for gtest to find it when it prints a failing
// parameter.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// Adds the parameter to the existing fixture through WithParamInterface, because TestWithParam
// would be a second ::testing::Test base.
class FolderCommand : public FileCommandTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderCommand, LeavesTheExpectedState) {
  const FolderCase& c = GetParam();
  putAll(c.before);
  // No answers are passed, as no row here expects a question.
  expectOutcome(runScript(c.script), c.outcome);
}

// Case names must be unique within a suite only, so TrailingBackslash can stand under both Mkdir
// and DirExists.
std::string caseName(const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; }

// The names in C:\W are chosen for their order: a_folder comes before b_file.txt, so "C:\W\*"
// meets a folder first and FILE_EXISTS reports missing, while "b*" meets the file and reports
// found. Renaming either one can turn the first result round. C:\F\x.sys serves the "?.SYS" row,
// and C:\Drv must hold no .sys file, because "*.sys" is expected to find nothing there.
const Entries kFiles = {{"C:\\Drv\\net.inf", "inf"}, {"C:\\Drv\\Sub\\", ""}, {"C:\\W\\a_folder\\", ""},
                        {"C:\\W\\b_file.txt", "b"}, {"C:\\F\\x.sys", "x"}};

// --- FILE_MKDIR ------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Mkdir, FolderCommand,
    ::testing::Values(
        FolderCase{"MakesEveryMissingParent", {}, "FILE_MKDIR,C:\\A\\B\\C\n#AFTER,1",
                   {.vars = {{"AFTER", "1"}}, .files = {{"C:\\A\\B\\C", kFolder}}}},
        FolderCase{"TrailingBackslash", {}, "FILE_MKDIR,C:\\A\\B\\", {.files = {{"C:\\A\\B", kFolder}}}},
        FolderCase{"ExistingFolderIsFine", kFiles, "FILE_MKDIR,C:\\Drv\n#AFTER,1",
                   {.vars = {{"AFTER", "1"}}, .files = {{"C:\\Drv\\net.inf", "inf"}}}},
        FolderCase{"DriveRootIsFine", {}, "FILE_MKDIR,C:\\\n#AFTER,1", {.vars = {{"AFTER", "1"}}}},
        FolderCase{"ErrorFlagUntouched", {}, "FILE_EXISTS,C:\\none\nFILE_MKDIR,C:\\A", {.errorFlag = true}},
        FolderCase{"VariablesAndFolderIds", {}, "#D,C:\\A\nFILE_MKDIR,#D\\B\nFILE_MKDIR,idCmnPrograms\\Tool",
                   {.files = {{"C:\\A\\B", kFolder}}}},
        FolderCase{"UnderAFileFails", kFiles, "FILE_MKDIR,C:\\Drv\\net.inf\\Sub\n#AFTER,1",
                   {.status = 1, .log = {"FATAL ERROR Directory creation failed"}, .vars = {{"AFTER", std::nullopt}},
                    .files = {{"C:\\Drv\\net.inf", "inf"}}, .boxes = {fatalBox("Directory creation failed")}}},
        FolderCase{"OnAMissingDriveFails", {}, "FILE_MKDIR,Q:\\Nowhere",
                   {.status = 1, .log = {"FATAL ERROR Directory creation failed"},
                    .boxes = {fatalBox("Directory creation failed")}}},
        FolderCase{"FailureCaughtByTheHandler", kFiles,
                   "FILE_MKDIR,C:\\Drv\\net.inf\\Sub\n#AFTER,1\n:ON_FATAL_ERROR\n#HANDLED,1",
                   {.log = {"FATAL ERROR Directory creation failed"},
                    .vars = {{"AFTER", std::nullopt}, {"HANDLED", "1"}}}},
        FolderCase{"TwoParameters", {}, "FILE_MKDIR,C:\\A,C:\\B",
                   {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_MKDIR"},
                    .files = {{"C:\\A", std::nullopt}},
                    .boxes = {fatalBox("Incorrect number of params for FILE_MKDIR")}}},
        // An empty name reaches the folder maker, which refuses it: fatal
        // without a message of its own.
        FolderCase{"EmptyNameFromAVariable", {}, "#E\nFILE_MKDIR,#E\n#AFTER,1",
                   {.status = 1, .log = {"FATAL ERROR FILE_MKDIR"}, .vars = {{"AFTER", std::nullopt}},
                    .boxes = {fatalBox("FILE_MKDIR")}}},
        // A trailing empty parameter is no parameter.
        FolderCase{"TrailingCommaOnly", {}, "FILE_MKDIR,",
                   {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_MKDIR"},
                    .boxes = {fatalBox("Incorrect number of params for FILE_MKDIR")}}},
        FolderCase{"NoParameter", {}, "FILE_MKDIR",
                   {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_MKDIR"},
                    .boxes = {fatalBox("Incorrect number of params for FILE_MKDIR")}}}),
    caseName);

// --- FILE_EXISTS -------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Exists, FolderCommand,
    ::testing::Values(
        FolderCase{"ExistingFile", kFiles, "FILE_EXISTS,C:\\Drv\\net.inf", {.errorFlag = false}},
        FolderCase{"NameInAnotherCase", kFiles, "FILE_EXISTS,c:\\drv\\NET.INF", {.errorFlag = false}},
        FolderCase{"MissingFile", kFiles, "FILE_EXISTS,C:\\Drv\\none.inf", {.errorFlag = true}},
        FolderCase{"MissingFolder", kFiles, "FILE_EXISTS,C:\\Nowhere\\none.inf", {.errorFlag = true}},
        FolderCase{"MissingDrive", kFiles, "FILE_EXISTS,Q:\\none.inf", {.errorFlag = true}},
        FolderCase{"DirectoryIsNoFile", kFiles, "FILE_EXISTS,C:\\Drv\\Sub", {.errorFlag = true}},
        FolderCase{"WildcardWithAFileMatch", kFiles, "FILE_EXISTS,C:\\Drv\\*.inf", {.errorFlag = false}},
        FolderCase{"WildcardFirstMatchIsAFolder", kFiles, "FILE_EXISTS,C:\\W\\*", {.errorFlag = true}},
        FolderCase{"WildcardFirstMatchIsAFile", kFiles, "FILE_EXISTS,C:\\W\\b*", {.errorFlag = false}},
        FolderCase{"WildcardWithQuestionMark", kFiles, "FILE_EXISTS,C:\\F\\?.SYS", {.errorFlag = false}},
        FolderCase{"WildcardWithoutMatch", kFiles, "FILE_EXISTS,C:\\Drv\\*.sys", {.errorFlag = true}},
        FolderCase{"ClearedBeforeTheTest", kFiles, "FILE_EXISTS,C:\\none\nFILE_EXISTS,C:\\Drv\\net.inf",
                   {.errorFlag = false}},
        // ErrorFlag is true when the file is missing, and ON_EXISTS (an
        // alias of ONERROR) jumps on it: the names read the other way round.
        FolderCase{"ReadByTheJumps", kFiles,
                   "FILE_EXISTS,C:\\Drv\\none.inf\nON_EXISTS,MISSING\n#R,found\nGOTO,END\n"
                   ":MISSING\n#R,missing\n:END\nFILE_EXISTS,C:\\Drv\\net.inf\nON_EXISTS,NOPE\n#S,found\n:NOPE",
                   {.vars = {{"R", "missing"}, {"S", "found"}}}},
        FolderCase{"VariableInTheName", kFiles, "#N,net\nFILE_EXISTS,C:\\Drv\\#N.inf", {.errorFlag = false}},
        FolderCase{"TwoParameters", kFiles, "FILE_EXISTS,C:\\Drv\\net.inf,x",
                   {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_EXISTS"},
                    .boxes = {fatalBox("Incorrect number of params for FILE_EXISTS")}}}),
    caseName);

// --- FILE_DIREXISTS ------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    DirExists, FolderCommand,
    ::testing::Values(
        FolderCase{"ExistingFolder", kFiles, "FILE_DIREXISTS,C:\\Drv\\Sub", {.errorFlag = false}},
        FolderCase{"TrailingBackslash", kFiles, "FILE_DIREXISTS,C:\\Drv\\Sub\\", {.errorFlag = false}},
        FolderCase{"NameInAnotherCase", kFiles, "FILE_DIREXISTS,C:\\DRV\\sub", {.errorFlag = false}},
        FolderCase{"DriveRoot", kFiles, "FILE_DIREXISTS,C:\\", {.errorFlag = false}},
        FolderCase{"FileIsNoFolder", kFiles, "FILE_DIREXISTS,C:\\Drv\\net.inf", {.errorFlag = true}},
        FolderCase{"MissingFolder", kFiles, "FILE_DIREXISTS,C:\\Drv\\None", {.errorFlag = true}},
        FolderCase{"MissingDrive", kFiles, "FILE_DIREXISTS,Q:\\", {.errorFlag = true}},
        FolderCase{"WildcardsAreNotMatched", kFiles, "FILE_DIREXISTS,C:\\W\\a_*", {.errorFlag = true}},
        FolderCase{"ClearedBeforeTheTest", kFiles, "FILE_EXISTS,C:\\none\nFILE_DIREXISTS,C:\\Drv",
                   {.errorFlag = false}},
        FolderCase{"AfterMkdir", {}, "FILE_MKDIR,C:\\New\\One\nFILE_DIREXISTS,C:\\New\\One", {.errorFlag = false}},
        FolderCase{"NoParameter", kFiles, "FILE_DIREXISTS",
                   {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_DIREXISTS"},
                    .boxes = {fatalBox("Incorrect number of params for FILE_DIREXISTS")}}}),
    caseName);

// A bare folder name is made in the current directory (its parent, which
// exists), not refused.
TEST_F(FileCommandTest, MkdirOfABareNameMakesItInTheCurrentDirectory) {
  // The current directory belongs to the whole process, so it is kept here to be put back for the
  // tests that run later in the same program.
  const std::filesystem::path before = std::filesystem::current_path();
  // host gives the real directory that stands for the script's C:\, so relative names in the
  // script end up under the test's own drive.
  std::filesystem::current_path(host("C:\\"));
  // Two forms of relative name: NewFolder has no parent part at all, while Two\Levels needs its
  // missing parent made first, inside the current directory.
  const FileRun result = runScript("FILE_MKDIR,NewFolder\nFILE_MKDIR,Two\\Levels");
  // Put back right after the run and before the checks, so these work from the usual directory.
  std::filesystem::current_path(before);
  // The expected paths are written in full, which proves that the relative names landed in the
  // root of C: and not in the directory the program was started from.
  expectOutcome(result, {.files = {{"C:\\NewFolder", kFolder}, {"C:\\Two\\Levels", kFolder}}});
}

}  // namespace
}  // namespace tarvex::test
