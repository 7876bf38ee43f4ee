// The shell file operation, case by case: each case starts from the same
// small tree on drive C:, runs one operation with scripted answers and
// checks the result code, the aborted flag, the questions asked and the
// whole tree afterwards.
#include <gtest/gtest.h>

#include "shell_test_support.h"

namespace winsys {
namespace {

using testing::ScriptedUi;
using testing::TempDrive;
using Tree = std::map<std::string, std::string>;
using CA = ConfirmAnswer;

// Stands in a tree for "this path is a folder"; every other value is the content of a file. No
// case can therefore use a file whose content is this very text.
const char* const kDir = "<dir>";

// Paths are relative to the root of C: and use forward slashes, while the operations take full
// Windows paths. The names cover what the wildcard cases need: two extensions that differ only in
// case, a name without an extension, and a subfolder with a file in it. Changing an entry changes
// the expected result of nearly every case below.
Tree base() {
  return {{"dst", kDir},         {"src", kDir},      {"src/a.txt", "A"},    {"src/B.TXT", "B"},
          {"src/c.dat", "C"},    {"src/sub", kDir},  {"src/sub/d.txt", "D"}, {"src/noext", "N"}};
}
// Works on its own copy of the tree. An entry that exists already is overwritten, so plus(base(),
// {{"dst/a.txt", "old"}}) describes a collision and the same call with "A" describes the tree
// after the replacement.
Tree plus(Tree tree, const Tree& add) {
  for (const auto& [k, v] : add) tree[k] = v;
  return tree;
}
// Erases exact keys only. Taking away a folder means naming its contents too, as in {"src/sub",
// "src/sub/d.txt"}, and a key that is not in the tree is skipped without notice, so a misspelt one
// shows up only when the trees are compared.
Tree minus(Tree tree, const std::vector<std::string>& remove) {
  for (const auto& k : remove) tree.erase(k);
  return tree;
}

// The cases fill this by position, so the order of the fields is part of every table below; a new
// field belongs at the end or needs all the cases changed.
struct OpCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its table. The same name may appear in two tables, since the table's prefix
  // tells them apart.
  const char* name;
  // May name dst/sub/d.txt without dst/sub, but the expected tree must then list the folder as
  // well, because the comparison is exact.
  Tree before;
  std::uint32_t function;
  std::vector<std::string> from;
  std::vector<std::string> to;
  std::uint16_t flags;
  // Replies in the order in which the questions come up; empty where the operation should ask
  // nothing.
  std::deque<ConfirmAnswer> answers;
  std::uint32_t code;
  // Independent of the code: a file skipped by answering No gives code 0 with this flag set,
  // whereas an operation that fails with an error leaves it false.
  bool aborted;
  Tree after;
  // The exact texts and their order, so a question too many fails a case just as a missing one
  // does.
  std::vector<std::string> questions;
};

class FileOperationCase : public ::testing::TestWithParam<OpCase> {};

// Builds the tree, runs one operation and compares everything it left behind. The checks are
// EXPECTs, so a wrong code does not hide a wrong tree; seeing both usually shows how far the
// operation got.
TEST_P(FileOperationCase, EndsAsTheShellWould) {
  const OpCase& c = GetParam();
  TempDrive drive;
  // The map iterates in sorted order and a path sorts before anything that extends it, so a listed
  // folder is made before its contents.
  for (const auto& [path, content] : c.before) {
    if (content == kDir) drive.folder(path);
    else drive.file(path, content);
  }
  ScriptedUi ui(c.answers);
  FileOpResult result = shFileOperation(drive.environment(), {c.function, c.from, c.to, c.flags}, &ui);
  EXPECT_EQ(result.code, c.code) << fileOpErrorText(result.code);
  EXPECT_EQ(result.anyOperationsAborted, c.aborted);
  // Keys compare with case, so the spelling of each name on the drive is checked even though the
  // operation finds names without regard to case.
  EXPECT_EQ(drive.tree(), c.after);
  EXPECT_EQ(ui.questions, c.questions);
  // An error is shown once, unless NOERRORUI; a cancel is no error.
  bool errorShown = c.code != ERROR_SUCCESS && c.code != ERROR_CANCELLED && !(c.flags & FOF_NOERRORUI);
  EXPECT_EQ(ui.errors.size(), errorShown ? 1u : 0u);
  // A progress display that was shown says whether the work was stopped.
  if (ui.ends > 0) {
    // This follows the code and not the aborted flag: when one file was skipped by No, the code is
    // 0 and the display must not say the work was stopped.
    EXPECT_EQ(ui.endStopped, c.code != ERROR_SUCCESS);
  }
}

// Leaves out FOF_NOERRORUI on purpose of the check above: a case with these flags that fails still
// expects one error to be shown.
const std::uint16_t kQuiet = FOF_NOCONFIRMATION | FOF_SILENT;

// Wildcards match without regard to case; *.* also takes noext, and *. takes only noext.
// FOF_FILESONLY drops folders that a wildcard found, not one named outright. A missing destination
// counts as a folder when a wildcard is the source, but as a new file name for a single file,
// where only its parent is asked about. Sources are checked before any copying: with a.txt present
// and x missing, dst stays empty. A wildcard without matches succeeds, while a missing plain name
// fails. On collision the names tried are "Copy of a.txt", then "Copy (2) of a.txt".
INSTANTIATE_TEST_SUITE_P(
    Copy, FileOperationCase,
    ::testing::Values(
        OpCase{"FileIntoFolder", base(), FO_COPY, {"C:\\src\\a.txt"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(base(), {{"dst/a.txt", "A"}}), {}},
        OpCase{"FileToNewName", base(), FO_COPY, {"C:\\SRC\\A.TXT"}, {"C:\\dst\\renamed.txt"}, 0, {}, 0, false,
               plus(base(), {{"dst/renamed.txt", "A"}}), {}},
        OpCase{"WildcardIgnoresCase", base(), FO_COPY, {"C:\\src\\*.TxT"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(base(), {{"dst/a.txt", "A"}, {"dst/B.TXT", "B"}}), {}},
        OpCase{"QuestionMarkIsOneCharacter", base(), FO_COPY, {"C:\\src\\?.dat"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(base(), {{"dst/c.dat", "C"}}), {}},
        OpCase{"StarDotStarTakesEverything", base(), FO_COPY, {"C:\\src\\*.*"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(base(), {{"dst/a.txt", "A"}, {"dst/B.TXT", "B"}, {"dst/c.dat", "C"}, {"dst/noext", "N"},
                             {"dst/sub", kDir}, {"dst/sub/d.txt", "D"}}),
               {}},
        OpCase{"StarDotTakesNamesWithoutExtension", base(), FO_COPY, {"C:\\src\\*."}, {"C:\\dst"}, FOF_FILESONLY, {},
               0, false, plus(base(), {{"dst/noext", "N"}}), {}},
        OpCase{"FilesOnlySkipsFolders", base(), FO_COPY, {"C:\\src\\*"}, {"C:\\dst"}, FOF_FILESONLY, {}, 0, false,
               plus(base(), {{"dst/a.txt", "A"}, {"dst/B.TXT", "B"}, {"dst/c.dat", "C"}, {"dst/noext", "N"}}), {}},
        OpCase{"FilesOnlyKeepsNamedFolder", base(), FO_COPY, {"C:\\src\\sub"}, {"C:\\dst"}, FOF_FILESONLY, {}, 0,
               false, plus(base(), {{"dst/sub", kDir}, {"dst/sub/d.txt", "D"}}), {}},
        OpCase{"WildcardMatchingNothing", base(), FO_COPY, {"C:\\src\\*.xyz"}, {"C:\\dst"}, 0, {}, 0, false, base(),
               {}},
        OpCase{"FolderWithContents", base(), FO_COPY, {"C:\\src"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(base(), {{"dst/src", kDir}, {"dst/src/a.txt", "A"}, {"dst/src/B.TXT", "B"}, {"dst/src/c.dat", "C"},
                             {"dst/src/noext", "N"}, {"dst/src/sub", kDir}, {"dst/src/sub/d.txt", "D"}}),
               {}},
        OpCase{"FolderToNewName", base(), FO_COPY, {"C:\\src\\sub"}, {"C:\\dst\\copy"}, 0, {}, 0, false,
               plus(base(), {{"dst/copy", kDir}, {"dst/copy/d.txt", "D"}}), {}},
        OpCase{"AsksBeforeCreatingFolderYes", base(), FO_COPY, {"C:\\src\\*.dat"}, {"C:\\new\\deep"}, 0, {CA::Yes},
               0, false, plus(base(), {{"new", kDir}, {"new/deep", kDir}, {"new/deep/c.dat", "C"}}),
               {"create C:\\new\\deep"}},
        OpCase{"NoToCreatingFolderCancels", base(), FO_COPY, {"C:\\src\\*.dat"}, {"C:\\new"}, 0, {CA::No},
               ERROR_CANCELLED, true, base(), {"create C:\\new"}},
        OpCase{"NoConfirmMkdirCreatesSilently", base(), FO_COPY, {"C:\\src\\*.dat"}, {"C:\\new"},
               FOF_NOCONFIRMMKDIR, {}, 0, false, plus(base(), {{"new", kDir}, {"new/c.dat", "C"}}), {}},
        OpCase{"SingleFileAsksForParentOfNewName", base(), FO_COPY, {"C:\\src\\a.txt"}, {"C:\\new\\b.txt"}, 0,
               {CA::Yes}, 0, false, plus(base(), {{"new", kDir}, {"new/b.txt", "A"}}), {"create C:\\new"}},
        OpCase{"ReplaceAnsweredYes", plus(base(), {{"dst/a.txt", "old"}}), FO_COPY, {"C:\\src\\a.txt"}, {"C:\\dst"},
               0, {CA::Yes}, 0, false, plus(base(), {{"dst/a.txt", "A"}}), {"replace C:\\dst\\a.txt"}},
        OpCase{"ReplaceAnsweredNoSkipsFile", plus(base(), {{"dst/a.txt", "old"}}), FO_COPY, {"C:\\src\\*.txt"},
               {"C:\\dst"}, 0, {CA::No}, 0, true, plus(base(), {{"dst/a.txt", "old"}, {"dst/B.TXT", "B"}}),
               {"replace C:\\dst\\a.txt"}},
        OpCase{"ReplaceCancelStops", plus(base(), {{"dst/a.txt", "old"}}), FO_COPY, {"C:\\src\\*.txt"}, {"C:\\dst"},
               0, {CA::Cancel}, ERROR_CANCELLED, true, plus(base(), {{"dst/a.txt", "old"}}),
               {"replace C:\\dst\\a.txt"}},
        OpCase{"YesToAllAsksOnce", plus(base(), {{"dst/a.txt", "1"}, {"dst/B.TXT", "2"}}), FO_COPY,
               {"C:\\src\\*.txt"}, {"C:\\dst"}, 0, {CA::YesToAll}, 0, false,
               plus(base(), {{"dst/a.txt", "A"}, {"dst/B.TXT", "B"}}), {"replace C:\\dst\\a.txt"}},
        OpCase{"NoConfirmationReplaces", plus(base(), {{"dst/a.txt", "old"}}), FO_COPY, {"C:\\src\\a.txt"},
               {"C:\\dst"}, FOF_NOCONFIRMATION, {}, 0, false, plus(base(), {{"dst/a.txt", "A"}}), {}},
        OpCase{"FolderMergeAsksOnceThenPerFile", plus(base(), {{"dst/sub/d.txt", "old"}, {"dst/sub/e", "E"}}),
               FO_COPY, {"C:\\src\\sub"}, {"C:\\dst"}, 0, {CA::Yes, CA::Yes}, 0, false,
               plus(base(), {{"dst/sub", kDir}, {"dst/sub/d.txt", "D"}, {"dst/sub/e", "E"}}),
               {"replace folder C:\\dst\\sub", "replace C:\\dst\\sub\\d.txt"}},
        OpCase{"RenameOnCollision", plus(base(), {{"dst/a.txt", "old"}, {"dst/Copy of a.txt", "old2"}}), FO_COPY,
               {"C:\\src\\a.txt"}, {"C:\\dst"}, FOF_RENAMEONCOLLISION, {}, 0, false,
               plus(base(), {{"dst/a.txt", "old"}, {"dst/Copy of a.txt", "old2"}, {"dst/Copy (2) of a.txt", "A"}}),
               {}},
        OpCase{"CopyOntoItselfWithRenameOnCollision", base(), FO_COPY, {"C:\\src\\a.txt"}, {"C:\\src"},
               FOF_RENAMEONCOLLISION, {}, 0, false, plus(base(), {{"src/Copy of a.txt", "A"}}), {}},
        OpCase{"CopyOntoItself", base(), FO_COPY, {"C:\\src\\a.txt"}, {"C:\\src"}, 0, {}, DE_SAMEFILE, false,
               base(), {}},
        OpCase{"FolderIntoItsOwnSubfolder", base(), FO_COPY, {"C:\\src"}, {"C:\\src\\sub"}, 0, {}, DE_DESTSUBTREE,
               false, base(), {}},
        OpCase{"MissingSource", base(), FO_COPY, {"C:\\src\\nothere.txt"}, {"C:\\dst"}, 0, {}, ERROR_FILE_NOT_FOUND,
               false, base(), {}},
        OpCase{"MissingSourceNoErrorUi", base(), FO_COPY, {"C:\\src\\nothere.txt"}, {"C:\\dst"}, FOF_NOERRORUI, {},
               ERROR_FILE_NOT_FOUND, false, base(), {}},
        OpCase{"MissingSourceFolder", base(), FO_COPY, {"C:\\nodir\\*.txt"}, {"C:\\dst"}, 0, {},
               ERROR_PATH_NOT_FOUND, false, base(), {}},
        OpCase{"SecondSourceMissingCopiesNothing", base(), FO_COPY, {"C:\\src\\a.txt", "C:\\src\\x"}, {"C:\\dst"},
               0, {}, ERROR_FILE_NOT_FOUND, false, base(), {}},
        OpCase{"RelativeSource", base(), FO_COPY, {"src\\a.txt"}, {"C:\\dst"}, 0, {}, DE_INVALIDFILES, false,
               base(), {}},
        OpCase{"WildcardInDestination", base(), FO_COPY, {"C:\\src\\a.txt"}, {"C:\\dst\\*.txt"}, 0, {},
               DE_INVALIDFILES, false, base(), {}},
        OpCase{"MultiDestFiles", base(), FO_COPY, {"C:\\src\\a.txt", "C:\\src\\c.dat"},
               {"C:\\dst\\one.txt", "C:\\dst\\two.dat"}, FOF_MULTIDESTFILES, {}, 0, false,
               plus(base(), {{"dst/one.txt", "A"}, {"dst/two.dat", "C"}}), {}},
        OpCase{"MultiDestFilesTooManyDestinations", base(), FO_COPY, {"C:\\src\\a.txt"},
               {"C:\\dst\\1", "C:\\dst\\2"}, FOF_MULTIDESTFILES, {}, DE_MANYDEST, false, base(), {}},
        OpCase{"SeveralDestinationsWithoutMultiDest", base(), FO_COPY, {"C:\\src\\a.txt", "C:\\src\\c.dat"},
               {"C:\\dst\\1", "C:\\dst\\2"}, 0, {}, DE_MANYDEST, false, base(), {}},
        OpCase{"SeveralSourcesOntoOneFile", plus(base(), {{"dst/f", "F"}}), FO_COPY, {"C:\\src\\*.txt"},
               {"C:\\dst\\f"}, 0, {}, DE_MANYSRC1DEST, false, plus(base(), {{"dst/f", "F"}}), {}},
        OpCase{"FolderOntoFile", plus(base(), {{"dst/f", "F"}}), FO_COPY, {"C:\\src\\sub"}, {"C:\\dst\\f"}, 0, {},
               DE_FLDDESTISFILE, false, plus(base(), {{"dst/f", "F"}}), {}},
        OpCase{"FileOntoFolderOfSameName", plus(base(), {{"dst/a.txt", kDir}}), FO_COPY, {"C:\\src\\a.txt"},
               {"C:\\dst"}, kQuiet, {}, DE_FILEDESTISFLD, false, plus(base(), {{"dst/a.txt", kDir}}), {}},
        OpCase{"NoDestination", base(), FO_COPY, {"C:\\src\\a.txt"}, {}, 0, {}, DE_INVALIDFILES, false, base(),
               {}},
        OpCase{"UnknownFunction", base(), 9, {"C:\\src\\a.txt"}, {"C:\\dst"}, 0, {}, ERROR_INVALID_PARAMETER, false,
               base(), {}}),
    [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

// A moved item must be gone from the source, hence minus inside plus. When folders merge, the
// source folder goes only once it has been emptied: after No to d.txt, src/sub and its file stay,
// the old file at the destination stays, and the code is still 0 with the aborted flag set. Files
// found only at the destination, such as dst/sub/e, survive the merge. FOF_RENAMEONCOLLISION does
// not rescue a move onto itself, although it does make a second copy in the Copy table. A drive
// root cannot be moved.
INSTANTIATE_TEST_SUITE_P(
    Move, FileOperationCase,
    ::testing::Values(
        OpCase{"FileIntoFolder", base(), FO_MOVE, {"C:\\src\\a.txt"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(minus(base(), {"src/a.txt"}), {{"dst/a.txt", "A"}}), {}},
        OpCase{"Wildcard", base(), FO_MOVE, {"C:\\src\\*.txt"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(minus(base(), {"src/a.txt", "src/B.TXT"}), {{"dst/a.txt", "A"}, {"dst/B.TXT", "B"}}), {}},
        OpCase{"FolderWithContents", base(), FO_MOVE, {"C:\\src\\sub"}, {"C:\\dst"}, 0, {}, 0, false,
               plus(minus(base(), {"src/sub", "src/sub/d.txt"}), {{"dst/sub", kDir}, {"dst/sub/d.txt", "D"}}), {}},
        OpCase{"FolderMergedIntoExisting", plus(base(), {{"dst/sub/e", "E"}}), FO_MOVE, {"C:\\src\\sub"},
               {"C:\\dst"}, FOF_NOCONFIRMATION, {}, 0, false,
               plus(minus(base(), {"src/sub", "src/sub/d.txt"}),
                    {{"dst/sub", kDir}, {"dst/sub/d.txt", "D"}, {"dst/sub/e", "E"}}),
               {}},
        OpCase{"MergeWithSkippedFileKeepsSourceFolder", plus(base(), {{"dst/sub/d.txt", "old"}}), FO_MOVE,
               {"C:\\src\\sub"}, {"C:\\dst"}, 0, {CA::Yes, CA::No}, 0, true,
               plus(base(), {{"dst/sub", kDir}, {"dst/sub/d.txt", "old"}}),
               {"replace folder C:\\dst\\sub", "replace C:\\dst\\sub\\d.txt"}},
        OpCase{"ReplaceAnsweredNoKeepsBoth", plus(base(), {{"dst/a.txt", "old"}}), FO_MOVE, {"C:\\src\\a.txt"},
               {"C:\\dst"}, 0, {CA::No}, 0, true, plus(base(), {{"dst/a.txt", "old"}}), {"replace C:\\dst\\a.txt"}},
        OpCase{"ReplaceAnsweredYes", plus(base(), {{"dst/a.txt", "old"}}), FO_MOVE, {"C:\\src\\a.txt"}, {"C:\\dst"},
               0, {CA::Yes}, 0, false, plus(minus(base(), {"src/a.txt"}), {{"dst/a.txt", "A"}}),
               {"replace C:\\dst\\a.txt"}},
        OpCase{"OntoItself", base(), FO_MOVE, {"C:\\src\\a.txt"}, {"C:\\src"}, FOF_RENAMEONCOLLISION, {},
               DE_SAMEFILE, false, base(), {}},
        OpCase{"IntoOwnSubfolder", base(), FO_MOVE, {"C:\\src"}, {"C:\\src\\sub"}, 0, {}, DE_DESTSUBTREE, false,
               base(), {}},
        OpCase{"DriveRoot", base(), FO_MOVE, {"C:\\"}, {"C:\\dst"}, 0, {}, DE_ROOTDIR, false, base(), {}}),
    [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Rename, FileOperationCase,
    ::testing::Values(
        OpCase{"FullPath", base(), FO_RENAME, {"C:\\src\\a.txt"}, {"C:\\src\\z.txt"}, 0, {}, 0, false,
               plus(minus(base(), {"src/a.txt"}), {{"src/z.txt", "A"}}), {}},
        OpCase{"BareNameStaysInFolder", base(), FO_RENAME, {"C:\\src\\a.txt"}, {"z.txt"}, 0, {}, 0, false,
               plus(minus(base(), {"src/a.txt"}), {{"src/z.txt", "A"}}), {}},
        OpCase{"CaseOnly", base(), FO_RENAME, {"C:\\src\\a.txt"}, {"C:\\src\\A.TXT"}, 0, {}, 0, false,
               plus(minus(base(), {"src/a.txt"}), {{"src/A.TXT", "A"}}), {}},
        OpCase{"Folder", base(), FO_RENAME, {"C:\\src\\sub"}, {"C:\\src\\other"}, 0, {}, 0, false,
               plus(minus(base(), {"src/sub", "src/sub/d.txt"}), {{"src/other", kDir}, {"src/other/d.txt", "D"}}),
               {}},
        OpCase{"IntoOtherFolder", base(), FO_RENAME, {"C:\\src\\a.txt"}, {"C:\\dst\\a.txt"}, 0, {}, DE_DIFFDIR,
               false, base(), {}},
        OpCase{"OntoExistingName", base(), FO_RENAME, {"C:\\src\\a.txt"}, {"C:\\src\\b.txt"}, FOF_NOCONFIRMATION,
               {}, ERROR_ALREADY_EXISTS, false, base(), {}},
        OpCase{"Wildcard", base(), FO_RENAME, {"C:\\src\\*.txt"}, {"C:\\src\\x.txt"}, 0, {}, DE_MANYSRC1DEST, false,
               base(), {}},
        OpCase{"MissingSource", base(), FO_RENAME, {"C:\\src\\q"}, {"C:\\src\\r"}, 0, {}, ERROR_FILE_NOT_FOUND,
               false, base(), {}}),
    [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

// There is one question for the whole operation, giving the number of items and the first of them:
// *.txt matches a.txt and B.TXT, so it reads "delete 2 C:\src\a.txt". No to it cancels everything
// with ERROR_CANCELLED, unlike No to a replacement, which skips one file and ends with code 0.
// FOF_FILESONLY with *.* removes the files directly in src and leaves src/sub with its d.txt. The
// drive root is refused even without a question, also when it is written as C:\src\.., so the path
// must be resolved before that check. The destination list is empty throughout.
INSTANTIATE_TEST_SUITE_P(
    Delete, FileOperationCase,
    ::testing::Values(
        OpCase{"FileAfterYes", base(), FO_DELETE, {"C:\\src\\a.txt"}, {}, 0, {CA::Yes}, 0, false,
               minus(base(), {"src/a.txt"}), {"delete 1 C:\\src\\a.txt"}},
        OpCase{"AnsweredNo", base(), FO_DELETE, {"C:\\src\\a.txt"}, {}, 0, {CA::No}, ERROR_CANCELLED, true, base(),
               {"delete 1 C:\\src\\a.txt"}},
        OpCase{"WildcardAskedOnceForAll", base(), FO_DELETE, {"C:\\src\\*.txt"}, {}, 0, {CA::Yes}, 0, false,
               minus(base(), {"src/a.txt", "src/B.TXT"}), {"delete 2 C:\\src\\a.txt"}},
        OpCase{"FolderWithContents", base(), FO_DELETE, {"C:\\src"}, {}, FOF_NOCONFIRMATION, {}, 0, false,
               Tree{{"dst", kDir}}, {}},
        OpCase{"FilesOnlyLeavesFolders", base(), FO_DELETE, {"C:\\src\\*.*"}, {}, FOF_NOCONFIRMATION | FOF_FILESONLY,
               {}, 0, false, Tree{{"dst", kDir}, {"src", kDir}, {"src/sub", kDir}, {"src/sub/d.txt", "D"}}, {}},
        OpCase{"DriveRoot", base(), FO_DELETE, {"C:\\"}, {}, FOF_NOCONFIRMATION, {}, DE_ROOTDIR, false, base(), {}},
        OpCase{"DriveRootThroughDotDot", base(), FO_DELETE, {"C:\\src\\.."}, {}, FOF_NOCONFIRMATION, {}, DE_ROOTDIR,
               false, base(), {}},
        OpCase{"MissingFile", base(), FO_DELETE, {"C:\\src\\nothere"}, {}, FOF_NOCONFIRMATION, {},
               ERROR_FILE_NOT_FOUND, false, base(), {}}),
    [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace winsys
