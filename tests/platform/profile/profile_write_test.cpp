/*
 * Writes, changes and deletes ini entries through writePrivateProfileString and compares the
 * resulting file byte for byte. Two tables cover the accepted writes and the refused ones; single
 * tests cover missing directories, read-only files, file modes, reading back and two processes
 * writing at once. Null arguments carry meaning: a null value deletes a key, a null key deletes a
 * section, and three nulls change nothing. The tests start from a fresh TempDriveC, and a bare
 * file name lands in its WINDOWS directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "profile_test_support.h"

namespace winsys {
namespace {

using testing::TempDriveC;

// One write (or deletion) on a file that starts as `before`; null pointers
// stand for NULL arguments.
struct WriteCase {
  const char* name;
  const char* before;  // nullptr: the file does not exist
  const char* section;
  const char* key;
  const char* value;
  const char* after;  // nullptr: the file still does not exist
};

// Keeps null and empty apart: null becomes nullopt, which asks for a deletion, while an empty
// string stays a present value that is written as K= with nothing after it.
ProfileName arg(const char* text) { return text ? ProfileName(text) : std::nullopt; }

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, LeavesTheFileAsWindowsWould) {
  const WriteCase& c = GetParam();
  TempDriveC drive;
  // Without a starting text no file is made, so the call itself must create it or leave it
  // missing.
  if (c.before) drive.write("WINDOWS/t.ini", c.before);
  EXPECT_EQ(writePrivateProfileString(drive.context(), arg(c.section), arg(c.key), arg(c.value), "t.ini"),
            ERROR_SUCCESS);
  // A null result asks for the file's absence, which an empty file would not satisfy.
  if (c.after) {
    EXPECT_EQ(drive.read("WINDOWS/t.ini"), c.after);
  } else {
    EXPECT_FALSE(drive.exists("WINDOWS/t.ini"));
  }
}

// A real change rewrites the whole file with CRLF, but a write of the value already there, or the
// deletion of a missing key, leaves even LF line ends and the blanks around the equals sign alone.
// A new key goes after the last line with text, so the blank line before [B] stays where it was.
// Deleting section A also takes the later [a]; otherwise that duplicate would become the one that
// is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"CreatesFileSectionAndKey", nullptr, "Setup", "Path", "C:\\Tool", "[Setup]\r\nPath=C:\\Tool\r\n"},
        WriteCase{"ReplacesValueKeepingKeyCase", "[Setup]\r\nPath=old\r\nX=1\r\n", "SETUP", "path", "new",
                  "[Setup]\r\nPath=new\r\nX=1\r\n"},
        WriteCase{"AddsKeyAfterLastLineOfSection", "[A]\r\nk=1\r\n\r\n[B]\r\nm=2\r\n", "a", "n", "3",
                  "[A]\r\nk=1\r\nn=3\r\n\r\n[B]\r\nm=2\r\n"},
        WriteCase{"AppendsNewSection", "[A]\r\nk=1\r\n", "B", "m", "2", "[A]\r\nk=1\r\n[B]\r\nm=2\r\n"},
        WriteCase{"KeepsCommentsAndConvertsToCrLf", "; note\n[A]\nk=1\n", "A", "k", "2", "; note\r\n[A]\r\nk=2\r\n"},
        WriteCase{"LeadingBlanksOfValueDropped", nullptr, "S", " K ", "   v", "[S]\r\nK=v\r\n"},
        WriteCase{"EmptyValue", nullptr, "S", "K", "", "[S]\r\nK=\r\n"},
        WriteCase{"NullValueDeletesKey", "[A]\r\nk=1\r\nm=2\r\n", "a", "K", nullptr, "[A]\r\nm=2\r\n"},
        WriteCase{"NullKeyDeletesSection", "[A]\r\nk=1\r\n[B]\r\nm=2\r\n[a]\r\nz=9\r\n", "A", nullptr, nullptr,
                  "[B]\r\nm=2\r\n"},
        WriteCase{"DeletingMissingKeyChangesNothing", "[A]\nk=1\n", "A", "nope", nullptr, "[A]\nk=1\n"},
        WriteCase{"DeletingInMissingFileCreatesNothing", nullptr, "A", "k", nullptr, nullptr},
        WriteCase{"DeletingSectionOfMissingFile", nullptr, "A", nullptr, nullptr, nullptr},
        WriteCase{"SameValueLeavesFileAlone", "[A]\nk = 1\n", "A", "k", "1", "[A]\nk = 1\n"},
        WriteCase{"NullEverythingOnlyFlushes", "[A]\nk=1\n", nullptr, nullptr, nullptr, "[A]\nk=1\n"},
        WriteCase{"CodePageBytesKept", nullptr, "\xC9t\xE9", "Caf\xE9", "cr\xE8me", "[\xC9t\xE9]\r\nCaf\xE9=cr\xE8me\r\n"},
        WriteCase{"FileWithoutFinalLineBreak", "[A]\r\nk=1", "A", "m", "2", "[A]\r\nk=1\r\nm=2\r\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// expected is the Win32 code of the refusal; the test itself also demands that the file keeps its
// bytes.
struct RefusalCase {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
  Win32Error expected;
};

class ProfileWriteRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ProfileWriteRefused, LeavesFileUntouched) {
  const RefusalCase& c = GetParam();
  TempDriveC drive;
  const std::string before = "[A]\r\nk=1\r\n";
  drive.write("WINDOWS/t.ini", before);
  EXPECT_EQ(writePrivateProfileString(drive.context(), arg(c.section), arg(c.key), arg(c.value), "t.ini"),
            c.expected);
  EXPECT_EQ(drive.read("WINDOWS/t.ini"), before);
}

// Each text would read back as something else. A value with a line break would add a section of
// its own, a=b with value 1 would read as key a with value b=1, and [B] or ;x as a key would turn
// into a header or a comment. A null section is refused as soon as a key comes with it, unlike the
// three nulls that succeed above.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteRefused,
    ::testing::Values(RefusalCase{"NullSectionWithKey", nullptr, "k", "v", ERROR_INVALID_PARAMETER},
                      RefusalCase{"LineBreakInValue", "A", "k", "1\r\n[Evil]\r\nx=1", ERROR_INVALID_PARAMETER},
                      RefusalCase{"LineBreakInKey", "A", "k\nz", "1", ERROR_INVALID_PARAMETER},
                      RefusalCase{"LineBreakInSection", "A\n", "k", "1", ERROR_INVALID_PARAMETER},
                      RefusalCase{"EqualsInKey", "A", "a=b", "1", ERROR_INVALID_PARAMETER},
                      RefusalCase{"KeyLooksLikeSection", "A", "[B]", "1", ERROR_INVALID_PARAMETER},
                      RefusalCase{"KeyLooksLikeComment", "A", ";x", "1", ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(ProfileWrite, MissingDirectoryIsRefused) {
  TempDriveC drive;
  auto context = drive.context();
  EXPECT_EQ(writePrivateProfileString(context, "A", "k", "v", "C:\\NoSuchDir\\t.ini"), ERROR_PATH_NOT_FOUND);
  // Deleting from a missing file succeeds when its directory exists, but a missing directory is an
  // error even for a deletion.
  EXPECT_EQ(writePrivateProfileString(context, "A", std::nullopt, std::nullopt, "C:\\NoSuchDir\\t.ini"),
            ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(drive.exists("NoSuchDir"));
}

TEST(ProfileWrite, ReadOnlyFileIsRefusedAndKept) {
  TempDriveC drive;
  drive.write("WINDOWS/ro.ini", "[A]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(drive.host("WINDOWS/ro.ini").c_str(), 0444), 0);
  auto context = drive.context();
  EXPECT_EQ(writePrivateProfileString(context, "A", "k", "2", "ro.ini"), ERROR_ACCESS_DENIED);
  // The value is already 1, so nothing would change, yet the call is refused: write permission
  // counts before the comparison with the old value.
  EXPECT_EQ(writePrivateProfileString(context, "A", "k", "1", "ro.ini"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(writePrivateProfileString(context, "A", std::nullopt, std::nullopt, "ro.ini"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(drive.read("WINDOWS/ro.ini"), "[A]\r\nk=1\r\n");
}

TEST(ProfileWrite, KeepsFileModeAndLeavesNoTemporaryFiles) {
  TempDriveC drive;
  drive.write("WINDOWS/m.ini", "[A]\r\n");
  // 0640 differs from the 0644 that a new file commonly gets, so a replacement that did not carry
  // the mode over would show.
  ASSERT_EQ(::chmod(drive.host("WINDOWS/m.ini").c_str(), 0640), 0);
  ASSERT_EQ(writePrivateProfileString(drive.context(), "A", "k", "v", "m.ini"), ERROR_SUCCESS);
  struct stat info {};
  ASSERT_EQ(::stat(drive.host("WINDOWS/m.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The full listing catches leftovers of any name, a temporary as well as a lock file beside the
  // ini file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(drive.host("WINDOWS"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"m.ini"});
}

TEST(ProfileWrite, WrittenValuesReadBack) {
  TempDriveC drive;
  auto context = drive.context();
  // The full path and the bare name used next must reach the same file, or the later reads would
  // miss Speed.
  ASSERT_EQ(writePrivateProfileString(context, "Net", "Speed", "100", "C:\\WINDOWS\\setup.ini"), ERROR_SUCCESS);
  // The quotes are stored as part of the value and come off when it is read, so a b is what
  // returns.
  ASSERT_EQ(writePrivateProfileString(context, "Net", "Quoted", "\"a b\"", "setup.ini"), ERROR_SUCCESS);
  ASSERT_EQ(writePrivateProfileString(context, "Other", "x", "1", "setup.ini"), ERROR_SUCCESS);
  EXPECT_EQ(getProfileString(context, "NET", "SPEED", "", "setup.ini"), "100");
  EXPECT_EQ(getProfileString(context, "net", "quoted", "", "setup.ini"), "a b");
  // The section goes with both its keys, leaving Other as the one name in the list.
  ASSERT_EQ(writePrivateProfileString(context, "net", std::nullopt, std::nullopt, "setup.ini"), ERROR_SUCCESS);
  EXPECT_EQ(getProfileString(context, "Net", "Speed", "gone", "setup.ini"), "gone");
  EXPECT_EQ(getProfileSectionNames(context, "setup.ini"), std::vector<std::string>{"Other"});
}

}  // namespace
}  // namespace winsys

namespace winsys {
namespace {

// Two processes writing different keys of one file at the same time: each
// write reads, changes and replaces the file, and none may lose another's.
TEST(ProfileWrite, ConcurrentWritersLoseNothing) {
  // Made before the forks, so both children and the parent work on the same directory.
  testing::TempDriveC drive;
  constexpr int kKeysPerWriter = 40;
  pid_t children[2];
  for (int writer = 0; writer < 2; ++writer) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit: that skips destructors, so its copy of the drive is not
    // torn down under the other processes, and it does not go on to run the rest of the tests.
    if (pid == 0) {
      auto context = drive.context();
      int failures = 0;
      for (int k = 0; k < kKeysPerWriter; ++k) {
        // The writer's number is part of the key, w0k0 to w0k39 and w1k0 to w1k39, so the two
        // never write the same key.
        std::string key = "w" + std::to_string(writer) + "k" + std::to_string(k);
        // Failures are counted and sent back as the exit status, since an expectation that failed
        // in the child would not reach the parent's results.
        if (writePrivateProfileString(context, "Shared", key, std::to_string(k), "shared.ini") != ERROR_SUCCESS) {
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children[writer] = pid;
  }
  // Both children must have ended before the file is read, or keys could still be on their way.
  // The exit status has a meaning only after a normal exit, hence the order of the two checks.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto keys = getProfileKeyNames(drive.context(), "Shared", "shared.ini");
  // 2 times 40 gives 80 keys; a write based on a stale read would drop one the other process had
  // just added.
  EXPECT_EQ(keys.size(), 2u * kKeysPerWriter);
  // Both writers may find the section missing at the start; a second [Shared] header would show
  // here as a second name.
  EXPECT_EQ(getProfileSectionNames(drive.context(), "shared.ini"), std::vector<std::string>{"Shared"});
}

}  // namespace
}  // namespace winsys
