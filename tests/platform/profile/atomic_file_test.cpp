/*
 * Replaces files on a temporary drive and checks that a target keeps its old bytes or gets the
 * whole new ones, with no temporary left behind. Most tests use the one-call
 * replaceFileAtomically; the abandoned write drives an AtomicFileWriter by hand, open before
 * write. The file tests each make their own TempDriveC, so entry counts start from a known
 * directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "profile_test_support.h"
#include "winsys/atomic_file.h"

namespace winsys {
namespace {

using testing::TempDriveC;

// Looks at the directory itself and not into subdirectories; a leftover temporary is counted
// whatever its name.
size_t countEntries(const std::filesystem::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFile, ReplacesWholeFile) {
  TempDriveC drive;
  drive.write("f.txt", "old content that is longer");
  ASSERT_EQ(replaceFileAtomically(drive.host("f.txt"), "new"), ERROR_SUCCESS);
  EXPECT_EQ(drive.read("f.txt"), "new");
  EXPECT_EQ(countEntries(drive.host("")), 2u);  // WINDOWS and f.txt
}

TEST(AtomicFile, AbandonedWriterLeavesOldFileAndNoTemporary) {
  TempDriveC drive;
  drive.write("f.txt", "old");
  {
    AtomicFileWriter writer;
    ASSERT_EQ(writer.open(drive.host("f.txt")), ERROR_SUCCESS);
    ASSERT_EQ(writer.write("partial new conte"), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(writer.tempPath()));
    EXPECT_TRUE(isAtomicTempName(writer.tempPath().filename().string()));
    EXPECT_EQ(drive.read("f.txt"), "old");
  }
  // The writer was destroyed at the closing brace with nothing but open and write called on it.
  EXPECT_EQ(drive.read("f.txt"), "old");
  EXPECT_EQ(countEntries(drive.host("")), 2u);
}

TEST(AtomicFile, FailuresAreWin32Codes) {
  TempDriveC drive;
  EXPECT_EQ(replaceFileAtomically(drive.host("missing/dir/f.txt"), "x"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(replaceFileAtomically(drive.host("WINDOWS"), "x"), ERROR_ACCESS_DENIED);
  drive.write("ro.txt", "keep");
  // On POSIX a file's own mode does not stop a rename over it, so this refusal needs a look at the
  // file itself.
  ASSERT_EQ(::chmod(drive.host("ro.txt").c_str(), 0444), 0);
  EXPECT_EQ(replaceFileAtomically(drive.host("ro.txt"), "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(drive.read("ro.txt"), "keep");
  std::string bytes;
  EXPECT_EQ(readWholeFile(drive.host("nothere.txt"), bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(readWholeFile(drive.host("nodir/nothere.txt"), bytes), ERROR_PATH_NOT_FOUND);
}

TEST(AtomicFile, ModeGivenOrKept) {
  TempDriveC drive;
  ASSERT_EQ(replaceFileAtomically(drive.host("a.txt"), "1", 0600), ERROR_SUCCESS);
  struct stat info {};
  ASSERT_EQ(::stat(drive.host("a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::chmod(drive.host("a.txt").c_str(), 0664), 0);
  // With no mode given, the 0664 set above must survive. A umask of 022 would cut a newly created
  // file to 0644.
  ASSERT_EQ(replaceFileAtomically(drive.host("a.txt"), "2"), ERROR_SUCCESS);
  ASSERT_EQ(::stat(drive.host("a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST(AtomicFile, ErrnoMapping) {
  EXPECT_EQ(win32ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(win32ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(win32ErrorFromErrno(ENOTEMPTY), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(win32ErrorFromErrno(ENOSPC), 112u);
}

}  // namespace
}  // namespace winsys
