// Deleting with ALLOWUNDO sends items to the recycle bin, from where they
// come back to where they were.
#include <gtest/gtest.h>

#include "shell_test_support.h"

namespace winsys {
namespace {

using testing::ScriptedUi;
using testing::TempDrive;
namespace fs = std::filesystem;

// Recycles without asking. The tests that use it pass no UI, and an unanswered question would
// count as No and leave the files where they are.
const std::uint16_t kRecycle = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;

TEST(RecycleBin, DeletedFileIsListedAndRestored) {
  TempDrive drive;
  drive.file("Tools/readme.txt", "hello");
  auto env = drive.environment();
  ScriptedUi ui({ConfirmAnswer::Yes});
  // FOF_NOCONFIRMATION is left out on purpose here: the question has to be asked, and the scripted
  // Yes answers it.
  FileOpResult result = shFileOperation(env, {FO_DELETE, {"C:\\tools\\README.TXT"}, {}, FOF_ALLOWUNDO}, &ui);
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  // The question tells recycling from deleting for good, gives the number of items and repeats the
  // path as the caller spelled it.
  EXPECT_EQ(ui.questions, std::vector<std::string>{"recycle 1 C:\\tools\\README.TXT"});
  EXPECT_FALSE(drive.exists("Tools/readme.txt"));

  auto items = listRecycleBin(env);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "Dc1");
  // Two paths are kept: the Windows path in the caller's spelling, and the host path with the real
  // case on disk. The file has to come back under the real one.
  EXPECT_EQ(items[0].originalPath, "C:\\tools\\README.TXT");
  EXPECT_EQ(items[0].originalHostPath, drive.host("Tools/readme.txt"));
  EXPECT_FALSE(items[0].isFolder);
  EXPECT_EQ(items[0].size, 5u);
  EXPECT_GT(items[0].deletedAt, 0);

  ASSERT_EQ(restoreRecycledItem(env, "Dc1"), ERROR_SUCCESS);
  EXPECT_EQ(drive.read("Tools/readme.txt"), "hello");
  EXPECT_TRUE(listRecycleBin(env).empty());
}

// The pattern takes a.log, b.LOG and the folder logs.log: case does not matter, and folders match
// like files.
TEST(RecycleBin, WildcardSendsEachMatchAndFoldersKeepContents) {
  TempDrive drive;
  drive.file("d/a.log", "1");
  drive.file("d/b.LOG", "2");
  drive.file("d/keep.txt", "3");
  drive.file("d/logs.log/inner.txt", "4");
  auto env = drive.environment();
  ASSERT_EQ(shFileOperation(env, {FO_DELETE, {"C:\\d\\*.log"}, {}, kRecycle}, nullptr).code, ERROR_SUCCESS);
  EXPECT_TRUE(drive.exists("d/keep.txt"));
  EXPECT_FALSE(drive.exists("d/a.log"));
  EXPECT_FALSE(drive.exists("d/logs.log"));
  auto items = listRecycleBin(env);
  ASSERT_EQ(items.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  // The order of the list is not part of the check, so the ids are sorted before they are
  // compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"Dc1", "Dc2", "Dc3"}));

  // Which id the folder got depends on the order of the matches, so it is found by its flag.
  auto folder = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.isFolder; });
  ASSERT_NE(folder, items.end());
  // The size of a folder is that of its contents, here the single byte of inner.txt.
  EXPECT_EQ(folder->size, 1u);
  // The folder comes back with its parent folder recreated.
  fs::remove_all(drive.host("d"));
  ASSERT_EQ(restoreRecycledItem(env, folder->id), ERROR_SUCCESS);
  EXPECT_EQ(drive.read("d/logs.log/inner.txt"), "4");
}

TEST(RecycleBin, RestoreRefusesToOverwriteAndUnknownIds) {
  TempDrive drive;
  drive.file("x/f.txt", "first");
  auto env = drive.environment();
  ASSERT_EQ(shFileOperation(env, {FO_DELETE, {"C:\\x\\f.txt"}, {}, kRecycle}, nullptr).code, ERROR_SUCCESS);
  // A new file now occupies the place the recycled one would return to.
  drive.file("x/f.txt", "second");
  EXPECT_EQ(restoreRecycledItem(env, "Dc1"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(drive.read("x/f.txt"), "second");
  // A refused restore must keep the item in the bin, or the first version would be lost.
  EXPECT_EQ(listRecycleBin(env).size(), 1u);
  EXPECT_EQ(restoreRecycledItem(env, "Dc9"), ERROR_FILE_NOT_FOUND);
  // Ids name entries in the bin's folder, so one that climbs out of it has to be answered like an
  // unknown id.
  EXPECT_EQ(restoreRecycledItem(env, "../x"), ERROR_FILE_NOT_FOUND);
  // Purging removes this one item for good and does not care that its old place is taken.
  EXPECT_EQ(purgeRecycledItem(env, "Dc1"), ERROR_SUCCESS);
  EXPECT_TRUE(listRecycleBin(env).empty());
}

TEST(RecycleBin, ItemNamedLikeTheRecordSurvives) {
  TempDrive drive;
  drive.file("x/INFO", "data");
  auto env = drive.environment();
  ASSERT_EQ(shFileOperation(env, {FO_DELETE, {"C:\\x\\INFO"}, {}, kRecycle}, nullptr).code, ERROR_SUCCESS);
  ASSERT_EQ(restoreRecycledItem(env, "Dc1"), ERROR_SUCCESS);
  // The file must return with its own four bytes, so nothing the bin stores about an item may land
  // on one called INFO.
  EXPECT_EQ(drive.read("x/INFO"), "data");
}

TEST(RecycleBin, WithoutAllowUndoDeleteIsForGood) {
  TempDrive drive;
  drive.file("x/f.txt", "gone");
  auto env = drive.environment();
  // The missing FOF_ALLOWUNDO is the only difference from kRecycle, so that flag alone decides
  // whether the bin is used.
  ASSERT_EQ(shFileOperation(env, {FO_DELETE, {"C:\\x\\f.txt"}, {}, FOF_NOCONFIRMATION}, nullptr).code, ERROR_SUCCESS);
  EXPECT_FALSE(drive.exists("x/f.txt"));
  EXPECT_TRUE(listRecycleBin(env).empty());
}

TEST(RecycleBin, EmptyingRemovesEverything) {
  TempDrive drive;
  drive.file("x/a", "1");
  drive.file("x/b", "2");
  auto env = drive.environment();
  // The pattern also takes names without a dot, and each match becomes an item of its own.
  ASSERT_EQ(shFileOperation(env, {FO_DELETE, {"C:\\x\\*"}, {}, kRecycle}, nullptr).code, ERROR_SUCCESS);
  EXPECT_EQ(listRecycleBin(env).size(), 2u);
  EXPECT_EQ(emptyRecycleBin(env), ERROR_SUCCESS);
  EXPECT_TRUE(listRecycleBin(env).empty());
  // is_empty throws for a missing path, so the bin's folder itself has to survive, with no
  // leftover records in it.
  EXPECT_TRUE(fs::is_empty(env.recycleBin));
}

}  // namespace
}  // namespace winsys
