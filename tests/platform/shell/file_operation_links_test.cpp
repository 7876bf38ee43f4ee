// Host symbolic links under a copy: Windows knows none, so a copy takes
// what a link points to; a link that points nowhere, or back into a folder
// being copied, stops the copy with its name. A move takes the link itself.
#include <gtest/gtest.h>

#include "shell_test_support.h"
#include "winsys/atomic_file.h"

namespace winsys::testing {
namespace {

struct LinkCase {
  const char* what;
  const char* linkTarget;  // the link C:\src\link points here (relative to src)
  const char* from;        // the copy's source
  std::uint32_t code;
  const char* copied;      // below dst: a file that must hold "content", or nullptr
};

class CopyThroughLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CopyThroughLinks, CopiesWhatTheLinkPointsTo) {
  const LinkCase& c = GetParam();
  TempDrive drive;
  drive.file("src/real/file.txt", "content");
  ASSERT_EQ(::symlink(c.linkTarget, drive.host("src/link").c_str()), 0);
  drive.folder("dst");
  ScriptedUi ui;
  FileOpResult result = shFileOperation(drive.environment(),
                                        {FO_COPY, {c.from}, {"C:\\dst"}, FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR}, &ui);
  EXPECT_EQ(result.code, c.code) << c.what << ": " << fileOpErrorText(result.code);
  if (c.copied) {
    const fs::path copied = drive.host(std::string("dst/") + c.copied);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copied))) << c.what << ": " << copied;
    EXPECT_EQ(drive.read(std::string("dst/") + c.copied), "content") << c.what;
  }
  if (c.code != ERROR_SUCCESS) {
    ASSERT_EQ(ui.errors.size(), 1u) << c.what;
    EXPECT_NE(ui.errors[0].find("link"), std::string::npos) << c.what << ": " << ui.errors[0];
  }
  // However it ended, no link was copied as a link and nothing half-made stays.
  for (auto it = fs::recursive_directory_iterator(drive.host("dst")); it != fs::recursive_directory_iterator(); ++it) {
    EXPECT_FALSE(it->is_symlink()) << c.what << ": " << it->path();
    EXPECT_FALSE(isAtomicTempName(it->path().filename().string())) << c.what << ": " << it->path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, CopyThroughLinks,
    ::testing::Values(
        LinkCase{"a link to a file, copied by itself", "real/file.txt", "C:\\src\\link", ERROR_SUCCESS, "link"},
        LinkCase{"a link to a file inside a copied folder", "real/file.txt", "C:\\src", ERROR_SUCCESS, "src/link"},
        LinkCase{"a link to a folder inside a copied folder", "real", "C:\\src", ERROR_SUCCESS, "src/link/file.txt"},
        LinkCase{"a link to a folder, copied by itself", "real", "C:\\src\\link", ERROR_SUCCESS, "link/file.txt"},
        LinkCase{"a link that points nowhere", "missing.txt", "C:\\src", ERROR_FILE_NOT_FOUND, nullptr},
        // src/link is src itself: the copy would never end.
        LinkCase{"a link back to the folder being copied", ".", "C:\\src", ERROR_CANT_RESOLVE_FILENAME, nullptr}));

TEST(MoveOfALink, MovesTheLinkItself) {
  TempDrive drive;
  drive.file("real.txt", "content");
  ASSERT_EQ(::symlink(drive.host("real.txt").c_str(), drive.host("link").c_str()), 0);
  drive.folder("dst");
  FileOpResult result =
      shFileOperation(drive.environment(), {FO_MOVE, {"C:\\link"}, {"C:\\dst"}, FOF_NOCONFIRMATION}, nullptr);
  ASSERT_EQ(result.code, ERROR_SUCCESS) << fileOpErrorText(result.code);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(drive.host("dst/link"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive.host("link"))));
}

// The two ways a file is put in place: a new target is linked in whole, an
// existing one replaced by a rename. Both keep the source's times and mode
// and leave no temporary file.
TEST(CopyIntoPlace, NewAndReplacedTargetsKeepTimesAndModeAndLeaveNothing) {
  TempDrive drive;
  drive.file("src/a.bin", std::string(100000, 'x'));
  drive.file("src/empty.txt", "");
  ASSERT_EQ(::chmod(drive.host("src/a.bin").c_str(), 0640), 0);
  const auto written = fs::last_write_time(drive.host("src/a.bin")) - std::chrono::hours(48);
  fs::last_write_time(drive.host("src/a.bin"), written);
  drive.file("old/a.bin", "old content");
  for (const char* target : {"C:\\new", "C:\\old"}) {
    FileOpResult result = shFileOperation(
        drive.environment(), {FO_COPY, {"C:\\src\\*.*"}, {target}, FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR}, nullptr);
    ASSERT_EQ(result.code, ERROR_SUCCESS) << target << ": " << fileOpErrorText(result.code);
    const std::string folder = std::string(target).substr(3);
    EXPECT_EQ(drive.read(folder + "/a.bin"), std::string(100000, 'x')) << target;
    EXPECT_EQ(drive.read(folder + "/empty.txt"), "") << target;
    EXPECT_EQ(fs::last_write_time(drive.host(folder + "/a.bin")), written) << target;
    EXPECT_EQ(fs::status(drive.host(folder + "/a.bin")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << target;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(drive.host(folder))) ++entries;
    EXPECT_EQ(entries, 2u) << target << ": no temporary file may stay behind";
  }
}

}  // namespace
}  // namespace winsys::testing
