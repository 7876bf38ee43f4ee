// FILE_COPY, FILE_MOVE, FILE_REN and FILE_DEL from scripts: the folders the
// copy and move make first, the flag words, the shell's questions and error
// windows, and that the script goes on (ErrorFlag untouched) whatever the
// shell did.
#include <gtest/gtest.h>

#include "file_command_fixture.h"
#include "winsys/shell_fileop.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

using winsys::YesNoAnswer;

// Runs small scripts holding the shell file commands against a prepared set of files and compares
// what is left, asked and shown with a table row. Every row is one OperationCase, and the single
// parameterized body seeds its files, runs its script with the queued answers and passes the
// result to expectOutcome. The constants and shellError spell out the expected windows and
// questions, so a row names an error code and not a whole message. A new behaviour therefore
// normally needs a new row and no new test code. Rows fill the struct by position, so reordering
// its fields breaks the tables.
struct OperationCase {
  // Becomes the last part of the gtest name, as in
  // "Move/FileOperation.LeavesTheExpectedFiles/Wildcard". gtest accepts only letters, digits and
  // underscores there and stops on a duplicate within one suite. The same name in two suites is
  // fine, because the prefix differs: FolderWithItsContents stands under both Move and Delete.
  const char* name;
  // Path and content of what exists before the script starts. A path that ends in a backslash with
  // empty content, such as {"C:\\dst\\", ""}, asks for an empty folder. Empty braces seed nothing,
  // which is how the missing-source rows get their error.
  Entries before;
  // Script lines parted by "\n". Many rows end in "#AFTER,1", which shows whether the line after
  // the command was reached: AFTER must be "1" when the shell reported the failure, and must be
  // unset (std::nullopt) when a wrong parameter count ended the script.
  std::string script;
  // Rows set only the members they care about, by designated initializers, and these must follow
  // the order in which Outcome declares its members: .vars before .files, .files before .boxes. In
  // .files a text is the expected content, kFolder means a folder and std::nullopt means that
  // nothing may exist under that path.
  Outcome outcome;
  // Replies for the shell's questions. With none queued a question counts as declined:
  // ReplaceAskedAndDeclinedByDefault gives no reply and keeps "old", while the next row queues one
  // Yes and ends with "new". WildcardAskedOnceForAll queues a single Yes for two files, because
  // the shell asks once for the whole wildcard.
  std::deque<YesNoAnswer> answers = {};
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OperationCase. Without it a failure message would show the parameter as raw bytes instead of the
// case name.
void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.name; }

// FileCommandTest is already a gtest fixture, so the parameter comes in through
// WithParamInterface. Deriving from TestWithParam as well would bring in a second ::testing::Test
// base and make the class ambiguous. The tests can call the fixture's putAll, runScript and
// expectOutcome directly.
class FileOperation : public FileCommandTest, public ::testing::WithParamInterface<OperationCase> {};

// The one body behind all the suites below, from CopyDestination to Counts. It knows nothing of
// the command under test, so what a failure means has to be read from the case name and its row. A
// TEST_P runs only through an INSTANTIATE_TEST_SUITE_P, so a suite that is removed takes its
// checks with it.
TEST_P(FileOperation, LeavesTheExpectedFiles) {
  // A reference to the value gtest keeps for this test; it is const, so a run cannot alter the
  // row.
  const OperationCase& c = GetParam();
  // Has to come before the run, because the commands act on the files they find at that moment.
  // Without the seeding, IntoAnExistingFolder would end like MissingSourceShownAndTheScriptGoesOn,
  // with a file-not-found window and no copy.
  putAll(c.before);
  // The answers go in together with the script because the questions come up while it runs; by the
  // time the call returns, each replace or delete has already been decided.
  const FileRun result = runScript(c.script, c.answers);
  // A row need not list every file. FileIntoAMissingFolderPath, for one, says nothing of b.txt,
  // which is still in C:\src. So whatever must be gone or must not appear has to be named with
  // std::nullopt, as C:\src\a.txt is after a move; leaving it out checks nothing.
  expectOutcome(result, c.outcome);
}

// Passed as the name generator of each suite in this file. Without it gtest would number the cases
// 0, 1, 2 and so on, and a row put in the middle would shift the names of those after it, along
// with any test filter that uses them.
std::string caseName(const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; }

// The source tree most rows share. Each file holds its own letter, so the content found at the
// destination tells which file arrived. The mix matters: "*.txt" takes a.txt and b.txt but neither
// c.dat nor sub, "*" with FILESONLY also takes c.dat, and sub\d.txt shows whether folders go with
// their contents. WildcardAskedOnceForAll expects "these 2 items", so another .txt file directly
// in C:\src would break that row.
const Entries kSource = {{"C:\\src\\a.txt", "A"}, {"C:\\src\\b.txt", "B"}, {"C:\\src\\c.dat", "C"},
                         {"C:\\src\\sub\\d.txt", "D"}};
// Window caption, then "|", then the start of the text. shellError adds the rest, so this is only
// the head of an expected box and matches no full message by itself.
const std::string kCopyError = "Error Copying File or Folder|Cannot copy";
// Same layout as the copy head but with its own caption and verb, so a FILE_MOVE row also proves
// that the failure was reported for a move and not for a copy.
const std::string kMoveError = "Error Moving File or Folder|Cannot move";
// Used where FILE_REN names a target in another folder. That row also expects C:\New to be absent:
// unlike copy and move, a rename makes no folder first, so the shell gets the name as it is and
// answers with DE_DIFFDIR.
const std::string kRenameError = "Error Renaming File or Folder|Cannot rename";
// Serves two different refusals, told apart by the code: a missing file gives
// ERROR_FILE_NOT_FOUND, and C:\src\.., which is the drive root, gives DE_ROOTDIR. Both rows pass
// NOCONFIRMATION, so no delete question comes before the window.
const std::string kDeleteError = "Error Deleting File or Folder|Cannot delete";
// The shell's error window: caption, verb and the reason for `code`.
std::string shellError(const std::string& head, std::uint32_t code) {
  // The "*" covers the place where the message names the item. With kCopyError and
  // ERROR_FILE_NOT_FOUND the result is "Error Copying File or Folder|Cannot copy*: " followed by
  // the text for that code. Taking the reason from fileOpErrorText lets rows pin the code and stay
  // valid when its wording changes. DE_ and ERROR_ codes both go through the same call.
  return head + "*: " + winsys::fileOpErrorText(code);
}
// Nothing follows the "|", so a row pins which question came up but not its wording. The delete
// rows go further where the text matters: "Are you sure you want to send" against "Are you sure
// you want to delete" is what tells the Recycle Bin from a real deletion.
const std::string kReplaceQuestion = "Confirm File Replace|";

// --- FILE_COPY: where the copy goes ---------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    CopyDestination, FileOperation,
    ::testing::Values(
        OperationCase{"IntoAnExistingFolder", {{"C:\\src\\a.txt", "A"}, {"C:\\dst\\", ""}}, "FILE_COPY,C:\\src\\a.txt,C:\\dst",
                      {.files = {{"C:\\dst\\a.txt", "A"}, {"C:\\src\\a.txt", "A"}}}},
        OperationCase{"MissingFolderPathMadeFirst", kSource, "FILE_COPY,C:\\src\\a.txt,C:\\New\\Sub",
                      {.files = {{"C:\\New\\Sub\\a.txt", "A"}}, .questions = {}}},
        OperationCase{"ToAFileNameItsFolderMade", kSource, "FILE_COPY,C:\\src\\a.txt,C:\\New\\readme.txt",
                      {.files = {{"C:\\New", kFolder}, {"C:\\New\\readme.txt", "A"}, {"C:\\New\\a.txt", std::nullopt}}}},
        OperationCase{"NameWithoutExtensionIsAFolder", {{"C:\\src\\setup.exe", "MZ"}},
                      "FILE_COPY,C:\\src\\setup.exe,C:\\Tools\\Setup",
                      {.files = {{"C:\\Tools\\Setup", kFolder}, {"C:\\Tools\\Setup\\setup.exe", "MZ"}}}},
        OperationCase{"DotInAFolderNameIsNoExtension", kSource, "FILE_COPY,C:\\src\\a.txt,C:\\Drv.v2\\Sub",
                      {.files = {{"C:\\Drv.v2\\Sub\\a.txt", "A"}}}},
        OperationCase{"FileNameInAnExistingFolder", {{"C:\\src\\a.txt", "A"}, {"C:\\dst\\", ""}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst\\renamed.bin", {.files = {{"C:\\dst\\renamed.bin", "A"}}}},
        OperationCase{"WildcardTakesTheMatchingFiles", kSource, "FILE_COPY,C:\\src\\*.txt,C:\\dst",
                      {.files = {{"C:\\dst\\a.txt", "A"}, {"C:\\dst\\b.txt", "B"}, {"C:\\dst\\c.dat", std::nullopt},
                                 {"C:\\dst\\sub", std::nullopt}}}},
        OperationCase{"FolderCopiedWithItsContents", kSource, "FILE_COPY,C:\\src,C:\\backup",
                      {.files = {{"C:\\backup\\src\\a.txt", "A"}, {"C:\\backup\\src\\sub\\d.txt", "D"},
                                 {"C:\\src\\sub\\d.txt", "D"}}}},
        OperationCase{"VariablesInThePaths", kSource, "#S,C:\\src\n#D,C:\\dst\nFILE_COPY,#S\\b.txt,#D\\Sub",
                      {.files = {{"C:\\dst\\Sub\\b.txt", "B"}}}}),
    caseName);

// --- FILE_COPY: flag words and questions -------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    CopyFlags, FileOperation,
    ::testing::Values(
        OperationCase{"ReplaceAskedAndDeclinedByDefault", {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst",
                      {.files = {{"C:\\dst\\a.txt", "old"}}, .questions = {kReplaceQuestion}}},
        OperationCase{"ReplaceAskedAndAnsweredYes", {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst",
                      {.files = {{"C:\\dst\\a.txt", "new"}}, .questions = {kReplaceQuestion}}, {YesNoAnswer::Yes}},
        OperationCase{"NoConfirmationReplacesWithoutAsking", {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst,NOCONFIRMATION", {.files = {{"C:\\dst\\a.txt", "new"}}}},
        OperationCase{"NoConfirmationGivenTwiceStillReplaces",
                      {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst,NOCONFIRMATION,NOCONFIRMATION",
                      {.files = {{"C:\\dst\\a.txt", "new"}}}},
        OperationCase{"LowerCaseWordIgnored", {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst,noconfirmation",
                      {.files = {{"C:\\dst\\a.txt", "old"}}, .questions = {kReplaceQuestion}}},
        OperationCase{"MisspeltWordIgnoredTheOthersApply",
                      {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst,NOCONFIRMATOIN,RENAMEONCOLLISION",
                      {.files = {{"C:\\dst\\a.txt", "old"}, {"C:\\dst\\Copy of a.txt", "new"}}}},
        OperationCase{"RenameOnCollisionGivesCopyOfNames", {{"C:\\src\\a.txt", "A"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\src,RENAMEONCOLLISION\n"
                      "FILE_COPY,C:\\src\\a.txt,C:\\src,RENAMEONCOLLISION",
                      {.files = {{"C:\\src\\a.txt", "A"}, {"C:\\src\\Copy of a.txt", "A"},
                                 {"C:\\src\\Copy (2) of a.txt", "A"}}}},
        OperationCase{"OntoItselfWithoutRenameOnCollisionFails", {{"C:\\src\\a.txt", "A"}},
                      "FILE_COPY,C:\\src\\a.txt,C:\\src,renameoncollision\n#AFTER,1",
                      {.vars = {{"AFTER", "1"}}, .files = {{"C:\\src\\Copy of a.txt", std::nullopt}},
                       .boxes = {shellError(kCopyError, winsys::DE_SAMEFILE)}}},
        // One destination for one source: the same as without the word.
        OperationCase{"MultiDestFilesWithOneDestination", kSource,
                      "FILE_COPY,C:\\src\\a.txt,C:\\dst\\z.txt,MULTIDESTFILES,CONFIRMMOUSE",
                      {.files = {{"C:\\dst\\z.txt", "A"}}}},
        OperationCase{"FilesOnlyLeavesFoldersOfTheWildcard", kSource, "FILE_COPY,C:\\src\\*,C:\\dst,FILESONLY",
                      {.files = {{"C:\\dst\\a.txt", "A"}, {"C:\\dst\\c.dat", "C"}, {"C:\\dst\\sub", std::nullopt}}}},
        OperationCase{"WithoutFilesOnlyTheWildcardTakesFolders", kSource, "FILE_COPY,C:\\src\\*,C:\\dst",
                      {.files = {{"C:\\dst\\a.txt", "A"}, {"C:\\dst\\sub\\d.txt", "D"}}}}),
    caseName);

// --- FILE_COPY: failures go to the shell's window, never to the script -------------
INSTANTIATE_TEST_SUITE_P(
    CopyFailures, FileOperation,
    ::testing::Values(
        OperationCase{"MissingSourceShownAndTheScriptGoesOn", {}, "FILE_COPY,C:\\nothing.txt,C:\\dst\n#AFTER,1",
                      {.errorFlag = false, .vars = {{"AFTER", "1"}}, .files = {{"C:\\dst", kFolder}},
                       .boxes = {shellError(kCopyError, winsys::ERROR_FILE_NOT_FOUND)}}},
        OperationCase{"ErrorFlagSetBeforeStaysSet", {},
                      "FILE_EXISTS,C:\\missing.txt\nFILE_COPY,C:\\nothing.txt,C:\\dst\n#AFTER,1",
                      {.errorFlag = true, .vars = {{"AFTER", "1"}}, .boxes = {shellError(kCopyError, winsys::ERROR_FILE_NOT_FOUND)}}},
        OperationCase{"NoErrorUiShowsNothing", {}, "FILE_COPY,C:\\nothing.txt,C:\\dst,NOERRORUI\n#AFTER,1",
                      {.errorFlag = false, .vars = {{"AFTER", "1"}}}},
        OperationCase{"MissingDriveShownAndTheScriptGoesOn", kSource, "FILE_COPY,C:\\src\\a.txt,Q:\\dst\n#AFTER,1",
                      {.errorFlag = false, .vars = {{"AFTER", "1"}}, .boxes = {shellError(kCopyError, winsys::ERROR_PATH_NOT_FOUND)}}},
        OperationCase{"EmptyDestinationShownAndTheScriptGoesOn", kSource, "#E\nFILE_COPY,C:\\src\\a.txt,#E\n#AFTER,1",
                      {.errorFlag = false, .vars = {{"AFTER", "1"}},
                       .boxes = {shellError(kCopyError, winsys::DE_INVALIDFILES)}}},
        OperationCase{"WildcardMatchingNothingIsNoError", kSource, "FILE_COPY,C:\\src\\*.none,C:\\dst\n#AFTER,1",
                      {.errorFlag = false, .vars = {{"AFTER", "1"}}, .files = {{"C:\\dst", kFolder}}}}),
    caseName);

// --- FILE_MOVE ---------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Move, FileOperation,
    ::testing::Values(
        OperationCase{"FileIntoAMissingFolderPath", kSource, "FILE_MOVE,C:\\src\\a.txt,C:\\New\\Sub",
                      {.files = {{"C:\\New\\Sub\\a.txt", "A"}, {"C:\\src\\a.txt", std::nullopt}}}},
        OperationCase{"ToAFileName", kSource, "FILE_MOVE,C:\\src\\a.txt,C:\\Other\\z.txt",
                      {.files = {{"C:\\Other\\z.txt", "A"}, {"C:\\src\\a.txt", std::nullopt}}}},
        OperationCase{"Wildcard", kSource, "FILE_MOVE,C:\\src\\*.txt,C:\\dst",
                      {.files = {{"C:\\dst\\a.txt", "A"}, {"C:\\dst\\b.txt", "B"}, {"C:\\src\\a.txt", std::nullopt},
                                 {"C:\\src\\c.dat", "C"}}}},
        OperationCase{"FolderWithItsContents", kSource, "FILE_MOVE,C:\\src,C:\\dst",
                      {.files = {{"C:\\dst\\src\\sub\\d.txt", "D"}, {"C:\\src", std::nullopt}}}},
        OperationCase{"ReplaceDeclinedKeepsBoth", {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_MOVE,C:\\src\\a.txt,C:\\dst",
                      {.files = {{"C:\\dst\\a.txt", "old"}, {"C:\\src\\a.txt", "new"}},
                       .questions = {kReplaceQuestion}}},
        OperationCase{"NoConfirmationReplaces", {{"C:\\src\\a.txt", "new"}, {"C:\\dst\\a.txt", "old"}},
                      "FILE_MOVE,C:\\src\\a.txt,C:\\dst,NOCONFIRMATION",
                      {.files = {{"C:\\dst\\a.txt", "new"}, {"C:\\src\\a.txt", std::nullopt}}}},
        OperationCase{"MissingSourceShownAndTheScriptGoesOn", {}, "FILE_MOVE,C:\\nothing.txt,C:\\dst\n#AFTER,1",
                      {.errorFlag = false, .vars = {{"AFTER", "1"}}, .boxes = {shellError(kMoveError, winsys::ERROR_FILE_NOT_FOUND)}}}),
    caseName);

// --- FILE_REN ----------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Rename, FileOperation,
    ::testing::Values(
        OperationCase{"BareNewNameInTheSameFolder", kSource, "FILE_REN,C:\\src\\a.txt,z.txt",
                      {.files = {{"C:\\src\\z.txt", "A"}, {"C:\\src\\a.txt", std::nullopt}}}},
        OperationCase{"FullNewName", kSource, "FILE_REN,C:\\src\\a.txt,C:\\src\\z.txt",
                      {.files = {{"C:\\src\\z.txt", "A"}, {"C:\\src\\a.txt", std::nullopt}}}},
        OperationCase{"NameWithoutExtensionMakesNoFolder", kSource, "FILE_REN,C:\\src\\a.txt,C:\\src\\plain",
                      {.files = {{"C:\\src\\plain", "A"}}}},
        OperationCase{"Folder", kSource, "FILE_REN,C:\\src\\sub,C:\\src\\renamed",
                      {.files = {{"C:\\src\\renamed\\d.txt", "D"}, {"C:\\src\\sub", std::nullopt}}}},
        OperationCase{"IntoAnotherFolderRefusedAndNoFolderMade", kSource, "FILE_REN,C:\\src\\a.txt,C:\\New\\z.txt\n#AFTER,1",
                      {.vars = {{"AFTER", "1"}}, .files = {{"C:\\New", std::nullopt}, {"C:\\src\\a.txt", "A"}},
                       .boxes = {shellError(kRenameError, winsys::DE_DIFFDIR)}}},
        OperationCase{"OntoAnExistingNameRefused", kSource, "FILE_REN,C:\\src\\a.txt,b.txt,NOERRORUI\n#AFTER,1",
                      {.vars = {{"AFTER", "1"}}, .files = {{"C:\\src\\a.txt", "A"}, {"C:\\src\\b.txt", "B"}}}}),
    caseName);

// --- FILE_DEL ----------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Delete, FileOperation,
    ::testing::Values(
        OperationCase{"AskedAndDeclinedByDefault", kSource, "FILE_DEL,C:\\src\\a.txt\n#AFTER,1",
                      {.vars = {{"AFTER", "1"}}, .files = {{"C:\\src\\a.txt", "A"}},
                       .questions = {"Confirm File Delete|Are you sure you want to delete"}}},
        OperationCase{"AskedAndAnsweredYes", kSource, "FILE_DEL,C:\\src\\a.txt",
                      {.files = {{"C:\\src\\a.txt", std::nullopt}, {"C:\\src\\b.txt", "B"}},
                       .questions = {"Confirm File Delete|"}},
                      {YesNoAnswer::Yes}},
        OperationCase{"WildcardAskedOnceForAll", kSource, "FILE_DEL,C:\\src\\*.txt",
                      {.files = {{"C:\\src\\a.txt", std::nullopt}, {"C:\\src\\b.txt", std::nullopt},
                                 {"C:\\src\\c.dat", "C"}},
                       .questions = {"Confirm Multiple File Delete|Are you sure you want to delete these 2 items?"}},
                      {YesNoAnswer::Yes}},
        OperationCase{"ToTheRecycleBinTheQuestionSaysSo", kSource, "FILE_DEL,C:\\src\\a.txt,ALLOWUNDO",
                      {.files = {{"C:\\src\\a.txt", std::nullopt}},
                       .questions = {"Confirm File Delete|Are you sure you want to send"}},
                      {YesNoAnswer::Yes}},
        OperationCase{"FolderWithItsContents", kSource, "FILE_DEL,C:\\src\\sub,NOCONFIRMATION",
                      {.files = {{"C:\\src\\sub", std::nullopt}, {"C:\\src\\a.txt", "A"}}}},
        OperationCase{"LowerCaseNoConfirmationStillAsks", kSource, "FILE_DEL,C:\\src\\a.txt,noconfirmation",
                      {.files = {{"C:\\src\\a.txt", "A"}}, .questions = {"Confirm File Delete|"}}},
        OperationCase{"MissingFileShownAndTheScriptGoesOn", {}, "FILE_DEL,C:\\nothing.txt,NOCONFIRMATION\n#AFTER,1",
                      {.errorFlag = false, .vars = {{"AFTER", "1"}}, .boxes = {shellError(kDeleteError, winsys::ERROR_FILE_NOT_FOUND)}}},
        // "C:\\," would be an escaped comma; ".." climbs to the root instead.
        OperationCase{"DriveRootRefused", kSource, "FILE_DEL,C:\\src\\..,NOCONFIRMATION\n#AFTER,1",
                      {.vars = {{"AFTER", "1"}}, .files = {{"C:\\src\\a.txt", "A"}}, .boxes = {shellError(kDeleteError, winsys::DE_ROOTDIR)}}}),
    caseName);

// --- wrong parameter counts -----------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Counts, FileOperation,
    ::testing::Values(
        OperationCase{"CopyWithOneParameter", kSource, "FILE_COPY,C:\\src\\a.txt\n#AFTER,1",
                      {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_COPY"},
                       .vars = {{"AFTER", std::nullopt}},
                       .boxes = {fatalBox("Incorrect number of params for FILE_COPY")}}},
        OperationCase{"MoveWithOneParameter", kSource, "FILE_MOVE,C:\\src\\a.txt",
                      {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_MOVE"},
                       .files = {{"C:\\src\\a.txt", "A"}},
                       .boxes = {fatalBox("Incorrect number of params for FILE_MOVE")}}},
        OperationCase{"RenameWithOneParameter", kSource, "FILE_REN,C:\\src\\a.txt",
                      {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_REN"},
                       .boxes = {fatalBox("Incorrect number of params for FILE_REN")}}},
        OperationCase{"DeleteWithoutParameters", kSource, "FILE_DEL",
                      {.status = 1, .log = {"FATAL ERROR Incorrect number of params for FILE_DEL"},
                       .boxes = {fatalBox("Incorrect number of params for FILE_DEL")}}},
        OperationCase{"CaughtByTheFatalErrorHandler", kSource,
                      "FILE_COPY,C:\\src\\a.txt\n#AFTER,1\n:ON_FATAL_ERROR\n#HANDLED,1",
                      {.log = {"FATAL ERROR Incorrect number of params for FILE_COPY"},
                       .vars = {{"AFTER", std::nullopt}, {"HANDLED", "1"}}}}),
    caseName);

}  // namespace
}  // namespace tarvex::test
