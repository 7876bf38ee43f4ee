// The shell file operation beyond single cases: what a copy keeps, large
// and deep copies, progress reports, failures that leave the target whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "shell_test_support.h"
#include "winsys/atomic_file.h"

namespace winsys {
namespace {

using testing::ScriptedUi;
using testing::TempDrive;
namespace fs = std::filesystem;

// The mode and both times are set by hand to values a freshly written file would not get, so the
// target can only show them if the copy carries them over.
TEST(FileOperation, CopyKeepsTimesAndPermissions) {
  TempDrive drive;
  drive.file("src/tool.exe", "MZ");
  drive.folder("dst");
  ASSERT_EQ(::chmod(drive.host("src/tool.exe").c_str(), 0750), 0);
  // utimensat takes the access time first, then the modification time. The two differ by years, so
  // a copy that swaps them fails, and the odd nanosecond part catches one that keeps whole seconds
  // only.
  struct timespec times[2] = {{1000000000, 0}, {946684800, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, drive.host("src/tool.exe").c_str(), times, 0), 0);

  FileOpResult result = shFileOperation(drive.environment(), {FO_COPY, {"C:\\src\\tool.exe"}, {"C:\\dst"}, 0}, nullptr);
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  struct stat info {};
  // stat does not open the file, so the check itself cannot move the access time it is about to
  // compare.
  ASSERT_EQ(::stat(drive.host("dst/tool.exe").c_str(), &info), 0);
  // The mask 07777 drops the file type bits of st_mode and keeps the permission bits, including
  // setuid, setgid and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(info.st_mtim.tv_sec, 946684800);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
}

TEST(FileOperation, CopiesAThousandFiles) {
  TempDrive drive;
  // The content is seven times the file's number, so a file that received another's bytes is
  // noticed, and the lengths vary from one to four bytes.
  for (int i = 0; i < 1000; ++i) drive.file("many/file" + std::to_string(i) + ".dat", std::to_string(i * 7));
  drive.folder("dst");
  ScriptedUi ui;
  FileOpResult result =
      shFileOperation(drive.environment(), {FO_COPY, {"C:\\many\\*.dat"}, {"C:\\dst"}, FOF_NOCONFIRMATION}, &ui);
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_FALSE(result.anyOperationsAborted);
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(drive.host("dst"))) ++count;
  EXPECT_EQ(count, 1000u);
  for (int i : {0, 1, 499, 999}) EXPECT_EQ(drive.read("dst/file" + std::to_string(i) + ".dat"), std::to_string(i * 7));
  EXPECT_EQ(ui.totalItems, 1000u);
  EXPECT_EQ(ui.steps.size(), 1000u);
  // The last step is reported before its own file is counted, so the bytes done then and the size
  // of the last file make up the total. This counts on file999.dat, whose "6993" is 4 bytes, being
  // as long as the file copied last; in byte order it does come last, as '.' sorts before '9'.
  EXPECT_EQ(ui.lastBytesDone + drive.read("dst/file999.dat").size(), ui.totalBytes);
  // The closing report, unlike the last step, includes the final item and its bytes.
  EXPECT_EQ(ui.endItemsDone, 1000u);
  EXPECT_EQ(ui.endBytesDone, ui.totalBytes);
}

TEST(FileOperation, CopiesDeepTreeRecursively) {
  TempDrive drive;
  std::string path = "tree";
  std::map<std::string, std::string> expected;
  for (int depth = 0; depth < 8; ++depth) {
    // The path grows with each round, so the folders nest eight deep, tree/level0/level1 and so
    // on, with five files on each level. Each file holds its own path as content, which makes a
    // misplaced copy visible.
    path += "/level" + std::to_string(depth);
    for (int i = 0; i < 5; ++i) {
      std::string file = path + "/f" + std::to_string(i) + ".txt";
      drive.file(file, file);
      expected[file] = file;
    }
  }
  drive.folder("tree/empty");
  // The link's target is relative to the folder the link is in, so it means tree/level0/f0.txt.
  ASSERT_EQ(::symlink("level0/f0.txt", drive.host("tree/link").c_str()), 0);
  // C:\copy does not exist yet, so the source folder becomes C:\copy itself and not C:\copy\tree.
  // FOF_NOCONFIRMMKDIR is needed because without a UI a question counts as answered no.
  FileOpResult result =
      shFileOperation(drive.environment(), {FO_COPY, {"C:\\tree"}, {"C:\\copy"}, FOF_NOCONFIRMMKDIR}, nullptr);
  ASSERT_EQ(result.code, ERROR_SUCCESS) << fileOpErrorText(result.code);
  // substr(4) cuts off "tree": tree/level0/f0.txt is looked for at copy/level0/f0.txt, while its
  // content still names the old path.
  for (const auto& [file, content] : expected) EXPECT_EQ(drive.read("copy" + file.substr(4)), content) << file;
  EXPECT_TRUE(fs::is_directory(drive.host("copy/empty")));
  // A link is copied as what it points to, as Windows sees the file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(drive.host("copy/link"))));
  EXPECT_EQ(drive.read("copy/link"), "tree/level0/f0.txt");
}

TEST(FileOperation, ReadOnlyTargetIsRefusedAndKeptWhole) {
  TempDrive drive;
  drive.file("src/a.txt", "new content");
  drive.file("dst/a.txt", "old");
  // On POSIX the folder's permissions decide whether a rename may replace a file, not the file's
  // own mode. A copy that ends in a rename would therefore replace this 0444 target unless its
  // mode is checked first.
  ASSERT_EQ(::chmod(drive.host("dst/a.txt").c_str(), 0444), 0);
  ScriptedUi ui;
  FileOpResult result =
      shFileOperation(drive.environment(), {FO_COPY, {"C:\\src\\a.txt"}, {"C:\\dst"}, FOF_NOCONFIRMATION}, &ui);
  EXPECT_EQ(result.code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(drive.read("dst/a.txt"), "old");
  ASSERT_EQ(ui.errors.size(), 1u);
  // The message names the target and not the source, since the target is what refuses the write.
  EXPECT_EQ(ui.errors[0], "Error Copying File or Folder: Cannot copy C:\\dst\\a.txt: Access is denied.");
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(drive.host("dst"))) ++count;
  EXPECT_EQ(count, 1u) << "no temporary file may stay behind";

  // A move is refused the same way.
  result = shFileOperation(drive.environment(), {FO_MOVE, {"C:\\src\\a.txt"}, {"C:\\dst"}, FOF_NOCONFIRMATION}, &ui);
  EXPECT_EQ(result.code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(drive.read("dst/a.txt"), "old");
  // A refused move has to leave the source in place too, or the only copy of the new content would
  // be lost.
  EXPECT_EQ(drive.read("src/a.txt"), "new content");
}

TEST(FileOperation, WithoutUiQuestionsAreAnsweredNo) {
  TempDrive drive;
  drive.file("src/a.txt", "A");
  drive.file("dst/a.txt", "old");
  // Neither a flag nor a UI answers the overwrite question here, so it counts as No and the file
  // is skipped.
  FileOpResult result = shFileOperation(drive.environment(), {FO_COPY, {"C:\\src\\a.txt"}, {"C:\\dst"}, 0}, nullptr);
  EXPECT_EQ(result.code, ERROR_SUCCESS);
  // A skipped overwrite still returns ERROR_SUCCESS; only this flag tells the caller that
  // something was left out, so both have to be looked at.
  EXPECT_TRUE(result.anyOperationsAborted);
  EXPECT_EQ(drive.read("dst/a.txt"), "old");
  result = shFileOperation(drive.environment(), {FO_DELETE, {"C:\\src\\a.txt"}, {}, 0}, nullptr);
  // A declined delete, unlike a declined overwrite, ends the whole operation with ERROR_CANCELLED.
  EXPECT_EQ(result.code, ERROR_CANCELLED);
  EXPECT_TRUE(drive.exists("src/a.txt"));
}

struct ProgressCase {
  const char* name;
  std::uint16_t flags;
  // How often the progress is expected to begin, and just as often to end; 0 means the UI hears
  // nothing of it.
  int begins;
  // Whether the steps carry the target paths or empty strings.
  bool names;
};
class FileOperationProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(FileOperationProgress, FollowsTheProgressFlags) {
  TempDrive drive;
  drive.file("src/one.txt", "12345");
  drive.file("src/sub/two.txt", "123");
  ScriptedUi ui;
  // FOF_NOCONFIRMMKDIR joins each row's flags so that the missing C:\dst raises no question. The
  // cast is needed because | yields an int, which braces do not narrow to 16 bits.
  FileOpResult result = shFileOperation(
      drive.environment(), {FO_COPY, {"C:\\src"}, {"C:\\dst"}, std::uint16_t(GetParam().flags | FOF_NOCONFIRMMKDIR)},
      &ui);
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_EQ(ui.begins, GetParam().begins);
  EXPECT_EQ(ui.ends, GetParam().begins);
  // With no begin there are no totals to look at, so the silent case ends here.
  if (GetParam().begins == 0) {
    EXPECT_TRUE(ui.steps.empty());
    return;
  }
  EXPECT_EQ(ui.totalItems, 4u);  // src, one.txt, sub, two.txt
  // 5 bytes of one.txt and 3 of two.txt; folders count as items but add no bytes.
  EXPECT_EQ(ui.totalBytes, 8u);
  EXPECT_EQ(ui.showNames, GetParam().names);
  // Steps name the targets, and a folder comes before what is in it. C:\dst is the first one
  // because it does not exist yet and so stands for src itself.
  std::vector<std::string> expected = {"C:\\dst", "C:\\dst\\one.txt", "C:\\dst\\sub", "C:\\dst\\sub\\two.txt"};
  // Simple progress reports the same four steps, only without their names.
  if (!GetParam().names) expected.assign(4, "");
  EXPECT_EQ(ui.steps, expected);
}

INSTANTIATE_TEST_SUITE_P(Flags, FileOperationProgress,
                         ::testing::Values(ProgressCase{"Full", 0, 1, true},
                                           ProgressCase{"Simple", FOF_SIMPLEPROGRESS, 1, false},
                                           ProgressCase{"Silent", FOF_SILENT, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rename changes one name: its progress counts one item, however much
// the folder holds.
TEST(FileOperation, RenamingAFolderIsOneItem) {
  TempDrive drive;
  drive.file("old/a.txt", "12345");
  drive.file("old/sub/b.txt", "123");
  ScriptedUi ui;
  // The new name is given without a folder, and the item stays in the folder it was in.
  FileOpResult result = shFileOperation(drive.environment(), {FO_RENAME, {"C:\\old"}, {"new"}, 0}, &ui);
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_EQ(drive.read("new/sub/b.txt"), "123");
  EXPECT_EQ(ui.begins, 1);
  EXPECT_EQ(ui.totalItems, 1u);
  // The folder holds 8 bytes, but a rename moves no content, so none are announced.
  EXPECT_EQ(ui.totalBytes, 0u);
  EXPECT_EQ(ui.endItemsDone, 1u);
  EXPECT_FALSE(ui.endStopped);
}

// A UI that asks the work to stop (the program is being closed) stops it
// before the next item, as the Cancel button does: what was done stays.
TEST(FileOperation, StopsBeforeTheNextItemWhenTheUiAsks) {
  TempDrive drive;
  drive.file("src/a.txt", "A");
  drive.file("src/b.txt", "B");
  drive.file("src/c.txt", "C");
  class StoppingUi : public ScriptedUi {
   public:
    // The base class fills steps. The first entry is C:\dst and the second a.txt, so the answer
    // turns true once a.txt has been reported, and b.txt is never begun.
    bool stopRequested() override { return steps.size() >= 2; }  // after the folder and a.txt
  } ui;
  FileOpResult result =
      shFileOperation(drive.environment(), {FO_COPY, {"C:\\src"}, {"C:\\dst"}, FOF_NOCONFIRMMKDIR}, &ui);
  EXPECT_EQ(result.code, ERROR_CANCELLED);
  EXPECT_TRUE(result.anyOperationsAborted);
  EXPECT_EQ(drive.read("dst/a.txt"), "A");
  EXPECT_FALSE(drive.exists("dst/b.txt"));
  EXPECT_FALSE(drive.exists("dst/c.txt"));
  // The progress is still closed after a stop, and its end says that the work was cut short.
  EXPECT_TRUE(ui.endStopped);
  EXPECT_TRUE(ui.errors.empty());  // a Cancel shows no error window
}

TEST(FileOperation, SourceLengthLimitIsMaxPath) {
  TempDrive drive;
  drive.folder("dst");
  // 255 characters: more than the 254 a 256-byte list buffer holds, within MAX_PATH.
  std::string name = "C:\\" + std::string(252 - 4, 'n') + ".txt";
  // 3 characters for C:\, 248 times n and 4 for .txt.
  ASSERT_EQ(name.size(), 255u);
  drive.file(name.substr(3), "long");
  FileOpResult result = shFileOperation(drive.environment(), {FO_COPY, {name}, {"C:\\dst"}, 0}, nullptr);
  EXPECT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_EQ(drive.read("dst/" + name.substr(3)), "long");

  std::string tooLong = "C:\\dir\\" + std::string(253, 'x');
  ASSERT_EQ(tooLong.size(), 260u);
  ScriptedUi ui;
  result = shFileOperation(drive.environment(), {FO_COPY, {tooLong}, {"C:\\dst"}, 0}, &ui);
  // The source was never created, so this code also shows that the length is checked before the
  // file is looked for.
  EXPECT_EQ(result.code, DE_FILENAMETOOLONG);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("longer than 259"), std::string::npos);
}

TEST(FileOperation, PosixPathsPassThrough) {
  TempDrive drive;
  drive.file("src/a.txt", "A");
  // The pattern is in capitals while the file is a.txt: wildcards ignore case on host paths too.
  std::string from = drive.host("src").string() + "/*.TXT";
  std::string to = drive.host("posix").string();
  FileOpResult result = shFileOperation(drive.environment(), {FO_COPY, {from}, {to}, FOF_NOCONFIRMMKDIR}, nullptr);
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_EQ(drive.read("posix/a.txt"), "A");
}

TEST(FileOperation, SplitsZeroSeparatedLists) {
  // The length is passed because a view made from the bare literal would end at the first zero.
  // The 7 bytes are a, zero, "b c" and two zeros; the space does not separate.
  EXPECT_EQ(splitDoubleNullList(std::string_view("a\0b c\0\0", 7)), (std::vector<std::string>{"a", "b c"}));
  // A list that starts with its terminator is empty, not a list of one empty name.
  EXPECT_EQ(splitDoubleNullList(std::string_view("\0\0", 2)), std::vector<std::string>{});
  // A text without any zero is one entry; the closing zeros are not required.
  EXPECT_EQ(splitDoubleNullList("single"), std::vector<std::string>{"single"});
}

TEST(FileOperation, ErrorTexts) {
  // Codes of the DE_ family and plain system error codes get their text from the same function.
  EXPECT_EQ(fileOpErrorText(DE_SAMEFILE), "The source and destination file names are the same.");
  EXPECT_EQ(fileOpErrorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
}

}  // namespace
}  // namespace winsys
