// The lasting secrets: made once from the CSPRNG, private, read again as
// they are; a file that cannot be trusted is refused, never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "machine_test_support.h"
#include "winsys/secret_file.h"

namespace {
using namespace machine_test;
namespace fs = std::filesystem;

// Checks on real files that ensureSecretFile makes a secret on its first call and gives the same
// bytes on later ones, while readSecretFile only reads. One test follows a single file from
// missing to made to read again; the other puts unsuitable files in place first and expects a
// refusal that leaves them as they were.
TEST(SecretFile, IsMadeOncePrivatelyAndReadAgain) {
  TempDir dir;
  const fs::path file = dir.path() / "state" / "keys" / "decoy.key";
  std::string error;
  // Nothing returned and no error text means the file is missing; a caller can tell that from a
  // real failure.
  EXPECT_FALSE(winsys::readSecretFile(file, 32, &error));
  EXPECT_TRUE(error.empty()) << "a missing secret is no error: " << error;

  auto made = winsys::ensureSecretFile(file, 32, &error);
  ASSERT_TRUE(made) << error;
  EXPECT_EQ(made->size(), 32u);
  EXPECT_NE(*made, std::string(32, '\0'));
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits: 0100600 becomes 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  auto again = winsys::ensureSecretFile(file, 32, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(*again, *made) << "a restart finds the same secret";
  auto other = winsys::ensureSecretFile(dir.path() / "other.key", 32, &error);
  ASSERT_TRUE(other) << error;
  EXPECT_NE(*other, *made);
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(entry.path().filename(), "decoy.key") << "no temporary file is left";
}

TEST(SecretFile, AFileThatCannotBeTrustedIsRefusedAndKept) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    std::string says;
  };
  // Each row has one thing wrong, either the mode or the length, so the message can have only one
  // cause.
  const std::vector<Case> cases = {
      {"readable by the group", std::string(32, 'k'), 0640, "chmod 600"},
      {"writable by others", std::string(32, 'k'), 0602, "chmod 600"},
      {"too short", std::string(31, 'k'), 0600, "holds 31 bytes, not 32"},
      {"too long", std::string(33, 'k'), 0600, "holds 33 bytes, not 32"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / "secret.key";
    std::ofstream(file, std::ios::binary) << c.content;
    // chmod sets the exact mode, whatever the umask made of it on creation.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    std::string error;
    EXPECT_FALSE(winsys::ensureSecretFile(file, 32, &error)) << c.name;
    EXPECT_NE(error.find(file.string()), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content) << c.name << ": not replaced";
  }
  TempDir dir;
  fs::create_directory(dir.path() / "folder.key");
  std::string error;
  EXPECT_FALSE(winsys::ensureSecretFile(dir.path() / "folder.key", 32, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
