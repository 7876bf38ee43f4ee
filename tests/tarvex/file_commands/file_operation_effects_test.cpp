// What the file operations do beyond one file: the recycle bin, the progress
// display per flag word, long sources, special-folder names, a copy of 1,000
// files and a recursive copy of a folder tree, all from scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "file_command_fixture.h"
#include "winsys/shell_fileop.h"

// The outcomes leave their trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;
using winsys::YesNoAnswer;

class FileOperationEffects : public FileCommandTest {};

// The wildcard must take both .tmp files and leave keep.inf alone, and the bin must then hold each
// file as an item of its own.
TEST_F(FileOperationEffects, DeleteWithAllowUndoSendsAWildcardToTheRecycleBin) {
  putAll({{"C:\\Drv\\old1.tmp", "one"}, {"C:\\Drv\\old2.tmp", "two"}, {"C:\\Drv\\keep.inf", "inf"}});
  const FileRun result = runScript("FILE_DEL,C:\\Drv\\*.tmp,ALLOWUNDO,NOCONFIRMATION\n#AFTER,1");
  expectOutcome(result, {.errorFlag = false,
                         .vars = {{"AFTER", "1"}},
                         .files = {{"C:\\Drv\\old1.tmp", std::nullopt},
                                   {"C:\\Drv\\old2.tmp", std::nullopt},
                                   {"C:\\Drv\\keep.inf", "inf"}}});

  const auto environment = winsys::fileOpEnvironmentFor(machine());
  auto items = winsys::listRecycleBin(environment);
  ASSERT_EQ(items.size(), 2u);
  // Sorted by original path, so that the checks by index do not depend on the order in which the
  // bin lists its items.
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.originalPath < b.originalPath; });
  EXPECT_EQ(items[0].originalPath, "C:\\Drv\\old1.tmp");
  EXPECT_EQ(items[1].originalPath, "C:\\Drv\\old2.tmp");
  // The size is that of the content "one", 3 bytes.
  EXPECT_EQ(items[0].size, 3u);
  EXPECT_FALSE(items[0].isFolder);

  // Restored from the bin, the file is back whole.
  ASSERT_EQ(winsys::restoreRecycledItem(environment, items[1].id), winsys::ERROR_SUCCESS);
  EXPECT_EQ(stateOf("C:\\Drv\\old2.tmp"), "two");
}

// Without ALLOWUNDO neither the wildcard match nor the folder with its file may leave anything in
// the bin.
TEST_F(FileOperationEffects, DeleteWithoutAllowUndoRemovesForGood) {
  putAll({{"C:\\Drv\\old1.tmp", "one"}, {"C:\\Drv\\sub\\x.txt", "x"}});
  const FileRun result = runScript("FILE_DEL,C:\\Drv\\*.tmp,NOCONFIRMATION\nFILE_DEL,C:\\Drv\\sub,NOCONFIRMATION");
  expectOutcome(result, {.files = {{"C:\\Drv\\old1.tmp", std::nullopt}, {"C:\\Drv\\sub", std::nullopt}}});
  EXPECT_TRUE(winsys::listRecycleBin(winsys::fileOpEnvironmentFor(machine())).empty());
}

// Flag words count only in capitals. "allowundo" is passed over without an error, so the file is
// deleted but not kept in the bin.
TEST_F(FileOperationEffects, AllowUndoInLowerCaseDeletesForGood) {
  put("C:\\Drv\\old1.tmp", "one");
  const FileRun result = runScript("FILE_DEL,C:\\Drv\\old1.tmp,allowundo,NOCONFIRMATION");
  expectOutcome(result, {.files = {{"C:\\Drv\\old1.tmp", std::nullopt}}});
  EXPECT_TRUE(winsys::listRecycleBin(winsys::fileOpEnvironmentFor(machine())).empty());
}

// The flags are appended directly to the destination, so they are either empty or start with a
// comma. shown tells whether there is any progress text, names whether it mentions the files.
struct ProgressCase {
  const char* name;
  std::string flags;
  bool shown;
  bool names;
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class Progress : public FileCommandTest, public ::testing::WithParamInterface<ProgressCase> {};

// The copy itself must succeed whatever the flags are; only the progress text may differ.
TEST_P(Progress, FollowsTheFlagWords) {
  const ProgressCase& c = GetParam();
  putAll({{"C:\\src\\alpha.txt", "A"}, {"C:\\src\\beta.txt", "B"}});
  const FileRun result = runScript("FILE_COPY,C:\\src\\*.txt,C:\\dst" + c.flags);
  expectOutcome(result, {.files = {{"C:\\dst\\alpha.txt", "A"}, {"C:\\dst\\beta.txt", "B"}}});
  if (!c.shown) {
    EXPECT_EQ(result.progress, "");
    return;
  }
  EXPECT_TRUE(result.progress.starts_with("Copying 2 items...\n")) << result.progress;
  EXPECT_TRUE(result.progress.ends_with("Copying done.\n")) << result.progress;
  // Checks both directions: the file name must be there when names is set and must be absent when
  // it is not.
  EXPECT_EQ(result.progress.find("alpha.txt") != std::string::npos, c.names) << result.progress;
}

// SIMPLEPROGRESS keeps the opening and closing lines but drops the names. Unknown words around
// SILENT do not stop it from working, whereas "silent" in lower case changes nothing.
INSTANTIATE_TEST_SUITE_P(Flags, Progress,
                         ::testing::Values(ProgressCase{"Default", "", true, true},
                                           ProgressCase{"Silent", ",SILENT", false, false},
                                           ProgressCase{"SimpleProgress", ",SIMPLEPROGRESS", true, false},
                                           ProgressCase{"SilentInLowerCaseIgnored", ",silent", true, true},
                                           ProgressCase{"SilentWithUnknownWords", ",FAST,SILENT,QUIET", false, false}),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// A Windows path of exactly `length` characters naming a file under C:\Long.
std::string pathOfLength(std::size_t length) {
  // Starts with 8 characters and adds folders of 101 each, backslash included, while they fit. For
  // 254 that gives 8, 109, 210; the name then gets 254 - 210 - 4 = 40 letters before ".txt".
  std::string path = "C:\\Long\\";
  while (path.size() + 101 < length) path += std::string(100, 'd') + "\\";
  const std::size_t nameLength = length - path.size() - 4;
  return path + std::string(nameLength, 'f') + ".txt";
}

// A source list ends with two null characters, so 254 + 2 fills 256 bytes exactly and 255 is the
// first length beyond it. 259 is the longest path within Windows' limit of 260 with its null.
TEST_F(FileOperationEffects, SourcesLongerThanTheOldBufferStillWork) {
  // 254 characters fitted the old 256-byte source list; 255 to 259 work too.
  for (std::size_t length : {254u, 255u, 259u}) {
    const std::string source = pathOfLength(length);
    ASSERT_EQ(source.size(), length);
    put(source, "long");
    // Each length has a destination of its own, such as C:\dst254, so no run finds the files of an
    // earlier one.
    const FileRun result = runScript("FILE_COPY," + source + ",C:\\dst" + std::to_string(length));
    const std::string copied = "C:\\dst" + std::to_string(length) + "\\" + source.substr(source.rfind('\\') + 1);
    expectOutcome(result, {.files = {{copied, "long"}}});
  }
}

TEST_F(FileOperationEffects, SourceLongerThan259IsRefusedByTheShellNotTheScript) {
  const std::string source = pathOfLength(300);
  put(source, "long");
  const FileRun result = runScript("FILE_COPY," + source + ",C:\\dst\n#AFTER,1");
  // The script does not notice the failure: ErrorFlag stays false and AFTER is set. The user sees
  // it in a box, and the destination folder has been created although nothing was copied into it.
  expectOutcome(result, {.errorFlag = false,
                         .vars = {{"AFTER", "1"}},
                         .files = {{"C:\\dst", kFolder}},
                         .boxes = {"Error Copying File or Folder|Cannot copy"}});
  EXPECT_NE(result.run.ui->boxes[0].find(winsys::fileOpErrorText(winsys::DE_FILENAMETOOLONG)), std::string::npos)
      << result.run.ui->boxes[0];
  EXPECT_TRUE(fs::is_empty(host("C:\\dst")));
}

// The second copy reads what the first one wrote, so the name is expanded once as a destination
// and once as a source. The literal path from the machine confirms where the file really went.
TEST_F(FileOperationEffects, SpecialFolderNamesExpandedInSourceAndDestination) {
  const auto programs = machine().specialFolder(23);  // the common Programs folder
  ASSERT_TRUE(programs);
  put("C:\\src\\tool.txt", "T");
  const FileRun result = runScript("FILE_COPY,C:\\src\\tool.txt,idCmnPrograms\\Tool\n"
                                   "FILE_COPY,idCmnPrograms\\Tool\\tool.txt,C:\\back");
  expectOutcome(result, {.files = {{*programs + "\\Tool\\tool.txt", "T"}, {"C:\\back\\tool.txt", "T"}}});
}

TEST_F(FileOperationEffects, CopyOfAThousandFiles) {
  const fs::path source = host("C:\\Many");
  fs::create_directories(source);
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(source / ("file" + std::to_string(i) + ".dat"), std::ios::binary) << "content " << i;
  }
  // None of the destination's three folder levels exists yet; the copy has to create them.
  const FileRun result = runScript("FILE_COPY,C:\\Many\\*.*,C:\\Copy\\Of\\Many\n#AFTER,1");
  expectOutcome(result, {.vars = {{"AFTER", "1"}}});
  EXPECT_EQ(tree(host("C:\\Copy\\Of\\Many")), tree(source));
  // Guards the comparison above, which would also hold for two empty trees.
  EXPECT_EQ(tree(source).size(), 1000u);
  // A long operation shows a bar (a line per tenth when not on a terminal).
  EXPECT_TRUE(result.progress.starts_with("Copying 1000 items...\n")) << result.progress.substr(0, 200);
  EXPECT_NE(result.progress.find("\n   90%  "), std::string::npos) << result.progress;
  EXPECT_TRUE(result.progress.ends_with("Copying done.\n")) << result.progress;
  EXPECT_EQ(result.progress.find("file999.dat\n  file"), std::string::npos) << "no line per file";
}

TEST_F(FileOperationEffects, RecursiveCopyOfAFolderTree) {
  // Four levels, files at each, an empty folder and a name with a blank.
  Entries entries;
  std::string folder = "C:\\Tree";
  for (int level = 0; level < 4; ++level) {
    // Every file gets a different size, such as 103 for f3 on the first level and 304 for f4 on
    // the third, so a mix-up between levels changes the compared contents.
    for (int i = 0; i < 5; ++i)
      entries.emplace_back(folder + "\\f" + std::to_string(i) + ".bin", std::string(100 * (level + 1) + i, 'x'));
    entries.emplace_back(folder + "\\Empty Folder\\", "");
    folder += "\\Level " + std::to_string(level + 1);
  }
  putAll(entries);
  const FileRun result =
      runScript("FILE_COPY,C:\\Tree,C:\\Backup,NOCONFIRMATION\nFILE_DIREXISTS,C:\\Backup\\Tree\\Level 1\\Level 2");
  expectOutcome(result, {.errorFlag = false});
  EXPECT_EQ(tree(host("C:\\Backup\\Tree")), tree(host("C:\\Tree")));
  // Each of the 4 levels holds 5 files and an empty folder, and 3 of them also hold the next
  // level's folder: 24 + 3 = 27. "Level 4" is only a name built by the last round and never
  // created.
  EXPECT_EQ(tree(host("C:\\Tree")).size(), 4u * 6u + 3u);

  // Copied again with NOCONFIRMATION, the tree is merged without a question.
  put("C:\\Tree\\Level 1\\new.txt", "N");
  // The drives keep their contents between two runs of one test, so this copy meets the first
  // backup and has to add new.txt to it.
  const FileRun again = runScript("FILE_COPY,C:\\Tree,C:\\Backup,NOCONFIRMATION");
  expectOutcome(again, {.files = {{"C:\\Backup\\Tree\\Level 1\\new.txt", "N"}}});
  EXPECT_EQ(tree(host("C:\\Backup\\Tree")), tree(host("C:\\Tree")));
}

}  // namespace
}  // namespace tarvex::test
