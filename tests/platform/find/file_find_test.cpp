// The file search and the existence tests over a small folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "winsys/file_find.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named after the process and the test, so parallel runs do not
// touch each other's files.
class FileFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("find-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed earlier run with the same process id could have left files that would change the
    // first match.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Adir.txt");  // a directory whose name looks like a file
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "b.txt") << "b";
    std::ofstream(dir_ / "C.TXT") << "c";
    std::ofstream(dir_ / "readme") << "r";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Without regard to case the names matching *.txt sort as Adir.txt, b.txt, C.TXT. A folder counts
// as a match like a file, and the caller tells them apart by isDirectory.
TEST_F(FileFindTest, FirstMatchInNameOrderWithoutRegardToCase) {
  const auto found = winsys::findFirstFile(dir_ / "*.txt", 1252);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hostPath.filename(), "Adir.txt");
  EXPECT_TRUE(found->isDirectory);
  const auto c = winsys::findFirstFile(dir_ / "c*", 1252);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hostPath.filename(), "C.TXT");
  EXPECT_FALSE(c->isDirectory);
}

// The name is relative to the test folder and may hold wildcards.
struct ExistsCase {
  const char* name;
  bool asFile;
  bool asDirectory;
};

class ExistsTest : public FileFindTest, public ::testing::WithParamInterface<ExistsCase> {};

TEST_P(ExistsTest, FileAndDirectoryRules) {
  const ExistsCase& c = GetParam();
  // Only the first match counts: *.txt finds the folder Adir.txt and fails although b.txt exists,
  // while ?.TXT skips that longer name and finds b.txt.
  EXPECT_EQ(winsys::existsAsFile(dir_ / c.name, 1252), c.asFile) << c.name;
  // Patterns are not expanded here, so *.txt is false even though its first match is a folder.
  EXPECT_EQ(winsys::existsAsDirectory(dir_ / c.name), c.asDirectory) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, ExistsTest,
                         ::testing::Values(ExistsCase{"b.txt", true, false}, ExistsCase{"readme", true, false},
                                           ExistsCase{"sub", false, true}, ExistsCase{"missing", false, false},
                                           // The first match of *.txt is the folder Adir.txt.
                                           ExistsCase{"*.txt", false, false}, ExistsCase{"b*", true, false},
                                           ExistsCase{"?.TXT", true, false}, ExistsCase{"*.none", false, false},
                                           ExistsCase{"sub/x", false, false}));

// A missing parent folder is an ordinary "not found", not an exception.
TEST_F(FileFindTest, MissingFolderFindsNothing) {
  EXPECT_FALSE(winsys::findFirstFile(dir_ / "nowhere" / "*.*", 1252));
  EXPECT_FALSE(winsys::existsAsFile(dir_ / "nowhere" / "a.txt", 1252));
}

}  // namespace
