// The rules under the file commands: how a name is cut into folder and
// extension, which flag words count, and how MakeDirectoryPath makes a path.
#include <gtest/gtest.h>

#include "commands/file_name_parts.h"
#include "commands/file_operation_flags.h"
#include "file_command_fixture.h"
#include "winsys/shell_fileop.h"

namespace tarvex::test {
namespace {

// Checks the helpers below the script commands by calling them directly, without a script. One
// table cuts names into folder and extension, one turns flag words into the shell's bit mask, and
// one makes folder paths and then looks at the files. A separate test walks the flag word table
// itself, so a wrong or shared bit shows up even if no row uses it. Only the folder cases need the
// file fixture; the others are plain value comparisons.
struct NameCase {
  std::string name;
  // Keeps its final separator, so folder plus file name gives the whole name again. Without a
  // separator it ends at the drive colon ("C:readme.txt" gives "C:"), and with neither it is
  // empty.
  std::string directory;
  // Starts at the last dot after the last separator and includes the dot: "C:\a.b.c" gives ".c".
  std::string extension;
};

class NameParts : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameParts, CutAsTheRuntimeCutsThem) {
  const NameCase& c = GetParam();
  EXPECT_EQ(fileDirectoryPart(c.name), c.directory) << c.name;
  EXPECT_EQ(fileExtension(c.name), c.extension) << c.name;
}

// These rows have no name generator, since paths and the empty name are not valid gtest names.
// gtest numbers them, and the body prints c.name on failure.
INSTANTIATE_TEST_SUITE_P(
    Names, NameParts,
    ::testing::Values(NameCase{"C:\\New\\readme.txt", "C:\\New\\", ".txt"},
                      NameCase{"C:\\New\\Sub", "C:\\New\\", ""},
                      NameCase{"C:\\Tools\\Setup", "C:\\Tools\\", ""},
                      NameCase{"C:\\Drv.v2\\Sub", "C:\\Drv.v2\\", ""},      // a dot before the last "\" is no extension
                      NameCase{"C:\\New\\readme.", "C:\\New\\", "."},       // a final dot is an extension
                      NameCase{"C:\\a.b.c", "C:\\", ".c"},
                      NameCase{"C:readme.txt", "C:", ".txt"},
                      NameCase{"C:", "C:", ""},
                      NameCase{"C:\\", "C:\\", ""},
                      NameCase{"readme.txt", "", ".txt"},
                      NameCase{"Folder", "", ""},
                      NameCase{"", "", ""},
                      NameCase{"/tmp/dir.d/file", "/tmp/dir.d/", ""},
                      NameCase{"\\\\server\\share\\x.lnk", "\\\\server\\share\\", ".lnk"}));

struct FlagCase {
  const char* name;
  std::vector<std::string> words;
  // The exact mask, so an extra bit fails as well as a missing one. All ten words give 0x07DF,
  // which is 2047 less the 32 that no word stands for.
  std::uint16_t flags;
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class FlagWords : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagWords, GiveTheShellFlags) { EXPECT_EQ(fileOperationFlags(GetParam().words), GetParam().flags); }

INSTANTIATE_TEST_SUITE_P(
    Words, FlagWords,
    ::testing::Values(
        FlagCase{"None", {}, 0},
        FlagCase{"MultiDestFiles", {"MULTIDESTFILES"}, 1},
        FlagCase{"ConfirmMouse", {"CONFIRMMOUSE"}, 2},
        FlagCase{"Silent", {"SILENT"}, 4},
        FlagCase{"RenameOnCollision", {"RENAMEONCOLLISION"}, 8},
        FlagCase{"NoConfirmation", {"NOCONFIRMATION"}, 16},
        FlagCase{"AllowUndo", {"ALLOWUNDO"}, 64},
        FlagCase{"FilesOnly", {"FILESONLY"}, 128},
        FlagCase{"SimpleProgress", {"SIMPLEPROGRESS"}, 256},
        FlagCase{"NoConfirmMkdir", {"NOCONFIRMMKDIR"}, 512},
        FlagCase{"NoErrorUi", {"NOERRORUI"}, 1024},
        FlagCase{"AllTen",
                 {"MULTIDESTFILES", "CONFIRMMOUSE", "SILENT", "RENAMEONCOLLISION", "NOCONFIRMATION", "ALLOWUNDO",
                  "FILESONLY", "SIMPLEPROGRESS", "NOCONFIRMMKDIR", "NOERRORUI"},
                 0x07DF},
        // Twice is once: adding the value twice would give 32, the mapping-handle flag.
        FlagCase{"DuplicateCountsOnce", {"NOCONFIRMATION", "NOCONFIRMATION"}, 16},
        FlagCase{"LowerCaseIgnored", {"silent", "NOCONFIRMATION"}, 16},
        FlagCase{"MixedCaseIgnored", {"Silent"}, 0},
        FlagCase{"MisspeltIgnored", {"RENAMEONCOLISION", "ALLOWUNDO"}, 64},
        FlagCase{"NoWordForThirtyTwo", {"WANTMAPPINGHANDLE", "FOF_SILENT", "32"}, 0},
        FlagCase{"BlanksAreNotTrimmedHere", {" SILENT"}, 0},
        FlagCase{"EmptyWordIgnored", {"", "FILESONLY"}, 128}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// Guards the table the word lookup rests on: with one separate bit for each word, the words can be
// combined in any order.
TEST(FlagWordTable, MatchesTheShellsFlagValues) {
  ASSERT_EQ(kFileOperationFlagWords.size(), 10u);
  std::uint16_t all = 0;
  for (const auto& entry : kFileOperationFlagWords) {
    // Clearing the lowest set bit must leave nothing: 16 & 15 is 0, while a two-bit value such as
    // 48 & 47 leaves 32.
    EXPECT_EQ(entry.flag & (entry.flag - 1), 0) << entry.word << " is one bit";
    // Compared with the bits gathered so far, so this has to run before the entry is added to the
    // mask.
    EXPECT_EQ(all & entry.flag, 0) << entry.word << " is its own bit";
    all = static_cast<std::uint16_t>(all | entry.flag);
  }
  // A shell given this flag hands back a mapping handle that the caller must free, so no script
  // word may set it.
  EXPECT_EQ(all & winsys::FOF_WANTMAPPINGHANDLE, 0);
}

// MakeDirectoryPath on the component of a form that has not run.
struct MkdirCase {
  const char* name;
  Entries before;
  std::string path;
  // False only for the empty path in these rows. A path that could not be made still gives true,
  // as Q:\Nowhere\Sub does.
  bool result;
  // Paths to look at afterwards; when empty, only the return value is checked.
  Expected after;
};

void PrintTo(const MkdirCase& c, std::ostream* out) { *out << c.name; }

class MakeDirectoryPath : public FileCommandTest, public ::testing::WithParamInterface<MkdirCase> {};

TEST_P(MakeDirectoryPath, MakesTheMissingFolders) {
  const MkdirCase& c = GetParam();
  putAll(c.before);
  // The empty script is there just to get a form whose component can be called.
  ScriptRun r = prepare("");
  EXPECT_EQ(r.form->Kel_API1().MakeDirectoryPath(c.path), c.result);
  // The check that really tells whether folders were made, since the return value stays true when
  // creation fails.
  for (const auto& [path, state] : c.after) EXPECT_EQ(stateOf(path), state) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MakeDirectoryPath,
    ::testing::Values(
        MkdirCase{"EveryMissingParent", {}, "C:\\A\\B\\C", true,
                  {{"C:\\A", kFolder}, {"C:\\A\\B", kFolder}, {"C:\\A\\B\\C", kFolder}}},
        MkdirCase{"OneTrailingBackslashRemoved", {}, "C:\\A\\B\\", true, {{"C:\\A\\B", kFolder}}},
        MkdirCase{"ExistingFolderIsLeft", {{"C:\\A\\f.txt", "x"}}, "C:\\A", true, {{"C:\\A\\f.txt", "x"}}},
        MkdirCase{"ParentFoundInAnotherCase", {{"C:\\Program Files\\", ""}}, "C:\\PROGRAM FILES\\Tool", true,
                  {{"C:\\Program Files\\Tool", kFolder}}},
        MkdirCase{"DriveRootDoesNothing", {}, "C:\\", true, {{"C:\\", kFolder}}},
        MkdirCase{"ShorterThanThreeDoesNothing", {}, "C:", true, {}},
        MkdirCase{"EmptyPathIsAFailure", {}, "", false, {}},
        // Creation failures are not the maker's to report: the caller looks.
        MkdirCase{"UnderAFileNothingIsMade", {{"C:\\file.txt", "x"}}, "C:\\file.txt\\Sub", true,
                  {{"C:\\file.txt", "x"}, {"C:\\file.txt\\Sub", std::nullopt}}},
        MkdirCase{"MissingDriveNothingIsMade", {}, "Q:\\Nowhere\\Sub", true, {}}),
    [](const ::testing::TestParamInfo<MkdirCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvex::test
