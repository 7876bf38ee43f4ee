// The share's file back end, reached through the machine's name resolver.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "samba_suite.h"
#include "winsys/network_drives.h"
#include "winsys/resolved_name.h"

namespace winsys::test {
namespace {

// Uses a connected share as a file system. Set-up connects Z:, a test resolves a DOS name, filesOf
// gives the back end for it, and that back end takes the name's remotePath, a slash path from the
// root of the share. Written files are compared with the server's own directory, so a mistake made
// alike in writing and reading still shows. Local files go through the same interface with their
// host path, which lets one copy routine work in both directions.
class SambaFilesTest : public SambaTest {
 protected:
  void SetUp() override {
    SambaTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so it must be
    // checked here before machine_ and the server are used.
    if (IsSkipped() || HasFatalFailure()) return;
    const NetworkResult result = connectNetworkDrive(*machine_, share(), user(), password(), "Z:");
    ASSERT_TRUE(result.ok()) << result.reason;
  }

  ResolvedName resolve(const std::string& name) {
    NameResolution resolution = machine_->resolveName(name);
    // A fatal assertion cannot be used in a function that returns a value. A failed resolve is
    // therefore recorded and the test goes on with an empty name.
    EXPECT_TRUE(resolution.name) << resolution.reason;
    return resolution.name ? *resolution.name : ResolvedName{};
  }

  std::string onServer(const std::string& relative) {
    // Binary reading keeps CR LF as stored. A file that cannot be opened gives an empty string.
    std::ifstream in(server().shareDir() / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(SambaFilesTest, TheResolverHandsOutTheSharesBackEnd) {
  // The two dots cancel Dir, which leaves z:\Setup\file.txt. Without the drive and with slashes
  // turned, that is /Setup/file.txt. The full name keeps the letter as typed, while the drive
  // field is upper case.
  const ResolvedName name = resolve("z:\\Dir\\..\\Setup\\file.txt");
  EXPECT_TRUE(name.remote());
  EXPECT_FALSE(filesOf(name).isLocal());
  EXPECT_EQ(name.fullName, "z:\\Setup\\file.txt");
  EXPECT_EQ(name.remotePath, "/Setup/file.txt");
  EXPECT_EQ(name.drive, 'Z');
  EXPECT_TRUE(name.host.empty());
  // No host path: routines that only know host files refuse the name.
  EXPECT_FALSE(machine_->hostPath("Z:\\Setup\\file.txt"));
  // A local name keeps the host's files.
  const ResolvedName local = resolve("C:\\x.txt");
  EXPECT_FALSE(local.remote());
  EXPECT_TRUE(filesOf(local).isLocal());
}

TEST_F(SambaFilesTest, WritesReadsListsRenamesAndRemoves) {
  FileBackend& files = filesOf(resolve("Z:\\"));
  ASSERT_EQ(files.makeFolder("/Setup"), ERROR_SUCCESS);
  EXPECT_EQ(files.makeFolder("/Setup"), ERROR_ALREADY_EXISTS);
  // The space and the percent sign check that the name reaches the server unchanged.
  ASSERT_EQ(replaceWholeFile(files, "/Setup/a b%.txt", "one\r\ntwo\r\n"), ERROR_SUCCESS);
  EXPECT_EQ(onServer("Setup/a b%.txt"), "one\r\ntwo\r\n");

  std::string bytes;
  ASSERT_EQ(readWholeFile(files, "/Setup/a b%.txt", bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, "one\r\ntwo\r\n");
  FileStatus status;
  ASSERT_EQ(files.status("/Setup/a b%.txt", status), ERROR_SUCCESS);
  EXPECT_FALSE(status.folder);
  // Each line is three letters plus CR LF, so two lines make 2 * 5 = 10 bytes.
  EXPECT_EQ(status.size, 10u);
  ASSERT_EQ(files.status("/Setup", status), ERROR_SUCCESS);
  EXPECT_TRUE(status.folder);
  EXPECT_EQ(files.status("/Setup/none.txt", status), ERROR_FILE_NOT_FOUND);

  // Replacing leaves no temporary file behind.
  ASSERT_EQ(replaceWholeFile(files, "/Setup/a b%.txt", "new"), ERROR_SUCCESS);
  std::vector<FolderEntry> entries;
  ASSERT_EQ(files.list("/Setup", entries), ERROR_SUCCESS);
  // A single entry also means that the listing leaves out the dot folders.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a b%.txt");
  EXPECT_EQ(entries[0].size, 3u);

  ASSERT_EQ(files.rename("/Setup/a b%.txt", "/Setup/b.txt"), ERROR_SUCCESS);
  EXPECT_EQ(onServer("Setup/b.txt"), "new");
  // A folder that still holds a file is refused, so the file has to go first.
  EXPECT_EQ(files.removeFolder("/Setup"), ERROR_DIR_NOT_EMPTY);
  ASSERT_EQ(files.removeFile("/Setup/b.txt"), ERROR_SUCCESS);
  ASSERT_EQ(files.removeFolder("/Setup"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(server().shareDir() / "Setup"));
}

TEST_F(SambaFilesTest, CopiesBetweenLocalAndRemoteBothWays) {
  std::string big(300000, '\0');
  // The values repeat every 251 bytes, a prime, so blocks of a power-of-two size do not line up
  // with the pattern, and a lost, repeated or swapped block changes the content. Index 1 gives 7
  // and index 36 gives 252 % 251 = 1.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  const ResolvedName local = resolve("C:\\big.bin");
  ASSERT_EQ(replaceWholeFile(localFiles(), local.host.string(), big), ERROR_SUCCESS);

  const ResolvedName remote = resolve("Z:\\big.bin");
  std::uint64_t copied = 0;
  // Each back end gets the path in its own form: the host path for the local side, remotePath for
  // the share.
  ASSERT_EQ(copyFileBetween(localFiles(), local.host.string(), filesOf(remote), remote.remotePath, copied),
            ERROR_SUCCESS);
  EXPECT_EQ(copied, big.size());
  EXPECT_EQ(onServer("big.bin"), big);

  const ResolvedName back = resolve("C:\\back.bin");
  ASSERT_EQ(copyFileBetween(filesOf(remote), remote.remotePath, localFiles(), back.host.string(), copied),
            ERROR_SUCCESS);
  std::string bytes;
  ASSERT_EQ(readWholeFile(localFiles(), back.host.string(), bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, big);
}

TEST_F(SambaFilesTest, AFailedReplacementLeavesTheOldFileWhole) {
  FileBackend& files = filesOf(resolve("Z:\\"));
  ASSERT_EQ(replaceWholeFile(files, "/keep.txt", "old"), ERROR_SUCCESS);
  // A folder is not replaced by a file, and nothing is left of the attempt.
  ASSERT_EQ(files.makeFolder("/dir"), ERROR_SUCCESS);
  EXPECT_EQ(replaceWholeFile(files, "/dir", "new"), ERROR_ACCESS_DENIED);
  // The folder must be gone before the listing at the end, which expects a single entry.
  ASSERT_EQ(files.removeFolder("/dir"), ERROR_SUCCESS);
  // A file in a folder that is not there is not written.
  EXPECT_NE(replaceWholeFile(files, "/nofolder/keep.txt", "new"), ERROR_SUCCESS);
  EXPECT_EQ(onServer("keep.txt"), "old");
  // A copy whose source is missing changes nothing either.
  std::uint64_t copied = 0;
  EXPECT_EQ(copyFileBetween(files, "/missing.txt", files, "/keep2.txt", copied), ERROR_FILE_NOT_FOUND);
  std::vector<FolderEntry> entries;
  // Only keep.txt may be left: no temporary file from the refused replacements and no keep2.txt
  // from the failed copy.
  ASSERT_EQ(files.list("/", entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "keep.txt");
}

}  // namespace
}  // namespace winsys::test
