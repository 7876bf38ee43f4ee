// FILE_INFO (a file's version information into the File_ variables) and
// ASK_FOR_DIR (the folder browser into USERDIR) from scripts.
#include <gtest/gtest.h>

#include <fstream>

#include "file_command_fixture.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;

// --- FILE_INFO -------------------------------------------------------------------------

class FileInfo : public FileCommandTest {
 protected:
  // Both files are copied onto the machine under plain names: setup.exe carries version
  // information, plain.exe has none. The base SetUp() runs first, before host() is asked for a
  // path.
  void SetUp() override {
    FileCommandTest::SetUp();
    const fs::path drivers = host("C:\\DRIVERS");
    fs::create_directories(drivers);
    fs::copy_file(fs::path(HALVANE_PE_FIXTURES) / "pe32_040904E4.exe", drivers / "setup.exe");
    fs::copy_file(fs::path(HALVANE_PE_FIXTURES) / "pe32_no_version.exe", drivers / "plain.exe");
  }

  // A run whose program file carries version information of its own.
  FileRun runAsVersionedProgram(const std::string& script) {
    // The program file is a DLL stored under an .exe name. Its version values differ from those of
    // setup.exe, so a test can tell which of the two files was described.
    const fs::path program = writeAppFile("versioned.exe", readFile(fs::path(HALVANE_PE_FIXTURES) / "pe32plus_040904E4.dll"));
    const fs::path scriptFile = testRoot_ / "info.scr";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the run reads it.
    std::ofstream(scriptFile, std::ios::binary) << script;
    TarvexStartup startup = defaultStartup(scriptFile);
    // The program file has to be replaced before prepareWith() takes the startup over.
    startup.programFile = program;
    return runPrepared(prepareWith(std::move(startup)));
  }
};

// Eighteen of the nineteen values. File_LegalCopyright is missing here because the test compares
// only its beginning. Release and Build are "0", and File_Version then reads "4.10" without them,
// while File_ProductVersion shows all four parts.
const Vars kSetupExe = {{"File_Filename", "C:\\DRIVERS\\setup.exe"},
                        {"File_Major", "4"},
                        {"File_Minor", "10"},
                        {"File_Release", "0"},
                        {"File_Build", "0"},
                        {"File_Version", "4.10"},
                        {"File_ProductVersion", "4.10.0.1998"},
                        {"File_OS", "Windows NT with 32 bit Windows"},
                        {"File_FileType", "Application"},
                        {"File_Comments", "Built for the reader tests"},
                        {"File_CompanyName", "Halvane Test Works"},
                        {"File_FileDescription", "Fixture for PE32"},
                        {"File_InternalName", "fixture32"},
                        {"File_LegalTradeMarks", ""},
                        {"File_OriginalFileName", "FIXTURE32.EXE"},
                        {"File_PrivateBuild", "none"},
                        {"File_ProductName", "Halvane Fixtures"},
                        {"File_SpecialBuild", "first"}};

TEST_F(FileInfo, FillsTheNineteenVariables) {
  // The assignment behind FILE_INFO shows that the script went on after the command.
  const FileRun result = runScript("FILE_INFO,C:\\DRIVERS\\setup.exe\n#AFTER,1");
  Vars expected = kSetupExe;
  expected["AFTER"] = "1";
  expectOutcome(result, {.vars = expected});
  // The copyright sign is in the machine's code page (1252).
  EXPECT_TRUE(result.run.var("File_LegalCopyright")->starts_with("Copyright \xA9 2026")) << *result.run.var("File_LegalCopyright");
  // The component's own property must agree with the script variable.
  EXPECT_EQ(result.run.form->Kel_API1().File_Filename(), "C:\\DRIVERS\\setup.exe");
}

// The parameter is substituted before the file is looked up, and the path is found although its
// case differs from the name on the drive.
TEST_F(FileInfo, NameFromAVariableAndInAnotherCase) {
  expectOutcome(runScript("#F,c:\\drivers\\SETUP.EXE\nFILE_INFO,#F"),
                {.vars = {{"File_Version", "4.10"}, {"File_CompanyName", "Halvane Test Works"}}});
}

TEST_F(FileInfo, MissingNameDescribesTheProgramsOwnFile) {
  // BEFORE takes a copy of File_Version between the two commands. Its "4.10" proves that the first
  // FILE_INFO did read setup.exe, so the later "5.0.2" can only come from the second one.
  const FileRun result = runAsVersionedProgram("FILE_INFO,C:\\DRIVERS\\setup.exe\n#BEFORE,#File_Version\n"
                                               "FILE_INFO,C:\\DRIVERS\\none.exe");
  // The expected name is taken from the component, because the program's path depends on where the
  // test's application folder lies.
  const std::string own = result.run.form->Kel_API1().programFileName();
  EXPECT_TRUE(own.ends_with("versioned.exe")) << own;
  expectOutcome(result, {.vars = {{"BEFORE", "4.10"},
                                  {"File_Filename", own},
                                  {"File_Version", "5.0.2"},
                                  {"File_ProductVersion", "5.0.2.195"},
                                  {"File_FileType", "Dynamic-Link Library"},
                                  {"File_CompanyName", "Halvane Wide Works"},
                                  {"File_OriginalFileName", "FIXTURE64.DLL"},
                                  // A value the program's file does not supply keeps the earlier file's.
                                  {"File_Comments", "Built for the reader tests"}}});
}

// A path that exists but is a folder is treated like a missing file: the description falls back to
// the program's own file.
TEST_F(FileInfo, FolderNameDescribesTheProgramsOwnFile) {
  const FileRun result = runAsVersionedProgram("FILE_INFO,C:\\DRIVERS");
  expectOutcome(result, {.vars = {{"File_Filename", result.run.form->Kel_API1().programFileName()},
                                  {"File_Version", "5.0.2"}}});
}

// plain.exe exists, so there is no fallback to the program's file. Only File_Filename moves on;
// the version and company still are those of setup.exe from the first command.
TEST_F(FileInfo, FileWithoutVersionInformationChangesOnlyTheName) {
  expectOutcome(runScript("FILE_INFO,C:\\DRIVERS\\setup.exe\nFILE_INFO,C:\\DRIVERS\\plain.exe"),
                {.vars = {{"File_Filename", "C:\\DRIVERS\\plain.exe"}, {"File_Version", "4.10"},
                          {"File_CompanyName", "Halvane Test Works"}}});
}

// A script line with the wrong number of parameters, and the keyword that the error message must
// name.
struct CountCase {
  const char* name;
  std::string script;
  std::string keyword;
};

class WrongCount : public FileCommandTest, public ::testing::WithParamInterface<CountCase> {};

// The error ends the script: AFTER, set on the next line, must not exist. The same message appears
// twice, in the log behind "FATAL ERROR" and in the box behind the program's caption.
TEST_P(WrongCount, IsFatal) {
  const CountCase& c = GetParam();
  const std::string message = "Incorrect number of params for " + c.keyword;
  expectOutcome(runScript(c.script + "\n#AFTER,1"),
                {.status = 1, .log = {"FATAL ERROR " + message}, .vars = {{"AFTER", std::nullopt}},
                 .boxes = {fatalBox(message)}});
}

// Most cases give no parameter at all. FILE_INFO and FILE_DIREXISTS are also given two, which is
// one too many.
INSTANTIATE_TEST_SUITE_P(
    Counts, WrongCount,
    ::testing::Values(CountCase{"FileInfoWithout", "FILE_INFO", "FILE_INFO"},
                      CountCase{"FileInfoWithTwo", "FILE_INFO,a.exe,b.exe", "FILE_INFO"},
                      CountCase{"AskForDirWithout", "ASK_FOR_DIR", "ASK_FOR_DIR"},
                      CountCase{"ExistsWithout", "FILE_EXISTS", "FILE_EXISTS"},
                      CountCase{"DirExistsWithTwo", "FILE_DIREXISTS,C:\\Drv,D:\\X", "FILE_DIREXISTS"},
                      CountCase{"LinkWithout", "LINK", "LINK"},
                      CountCase{"CopyWithout", "FILE_COPY", "FILE_COPY"},
                      CountCase{"MoveWithout", "FILE_MOVE", "FILE_MOVE"},
                      CountCase{"RenameWithout", "FILE_REN", "FILE_REN"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// --- ASK_FOR_DIR -----------------------------------------------------------------------

struct BrowseCase {
  const char* name;
  std::string script;
  // Queued for the folder browser in order; an entry without a value is a cancel.
  std::deque<std::optional<std::string>> answers;
  Outcome outcome;
  std::vector<std::string> titles;  // the prompt of each browse, in order
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// messages instead of its raw bytes.
void PrintTo(const BrowseCase& c, std::ostream* out) { *out << c.name; }

class AskForDir : public FileCommandTest, public ::testing::WithParamInterface<BrowseCase> {};

// Checks both ends of the command: what the script gets in USERDIR and ErrorFlag, and what the
// browser was asked to show.
TEST_P(AskForDir, PutsTheChoiceInUserdir) {
  const BrowseCase& c = GetParam();
  const FileRun result = runScript(c.script, {}, c.answers);
  expectOutcome(result, c.outcome);
  const auto& browses = result.run.ui->browses;
  // Stops here on a different count, because the loop indexes titles by the position in browses.
  ASSERT_EQ(browses.size(), c.titles.size());
  for (std::size_t i = 0; i < browses.size(); ++i) {
    EXPECT_EQ(browses[i].title, c.titles[i]);
    // Rooted at the drive list (a folder without a path of its own), file-system folders only.
    EXPECT_EQ(browses[i].rootPath, "");
    EXPECT_EQ(browses[i].flags, static_cast<std::uint32_t>(bfDirectoriesOnly));
  }
  // One browse each: the component shows nothing at the next use of Root.
  const TKel_API& kel = result.run.form->Kel_API1();
  EXPECT_FALSE(kel.ShowBox());
  EXPECT_EQ(kel.Options(), 0u);
  // A case without a title never opened the browser, so nothing is expected of Root there.
  if (!c.titles.empty()) {
    EXPECT_EQ(kel.Root(), TRootID::idDrives);
  }
}

// The drive root "D:\" arrives as "D:", while other folders stay as chosen. Each parameter becomes
// one prompt line with a carriage return behind it, so "Tell me #W,idDesktop" gives "Tell me
// where\ridDesktop\r", the folder name remaining plain text. A cancel empties USERDIR and sets
// ErrorFlag. In ReadByTheJumps, ONERROR therefore jumps to CANCELLED, past the "chosen" line, and
// R ends as "cancelled". In the last case the queued answer stays unused, since the count is
// checked before the browser opens.
INSTANTIATE_TEST_SUITE_P(
    Browse, AskForDir,
    ::testing::Values(
        BrowseCase{"DriveRootAsTwoCharacters", "ASK_FOR_DIR,Choose the target folder\n#AFTER,1", {"D:\\"},
                   {.errorFlag = false, .vars = {{"USERDIR", "D:"}, {"AFTER", "1"}}}, {"Choose the target folder\r"}},
        BrowseCase{"FolderKeptWhole", "ASK_FOR_DIR,Where?", {"C:\\Program Files\\Halvane"},
                   {.errorFlag = false, .vars = {{"USERDIR", "C:\\Program Files\\Halvane"}}}, {"Where?\r"}},
        BrowseCase{"CancelGivesEmptyAndErrorFlag", "ASK_FOR_DIR,Where?\n#AFTER,1", {std::nullopt},
                   {.errorFlag = true, .vars = {{"USERDIR", ""}, {"AFTER", "1"}}}, {"Where?\r"}},
        BrowseCase{"CancelOverwritesAnEarlierChoice", "ASK_FOR_DIR,First\nASK_FOR_DIR,Second", {"C:\\A", std::nullopt},
                   {.errorFlag = true, .vars = {{"USERDIR", ""}}}, {"First\r", "Second\r"}},
        BrowseCase{"LinesEachEndedByCarriageReturn", "ASK_FOR_DIR,Line one,Line two,Line three", {"C:\\A"},
                   {.vars = {{"USERDIR", "C:\\A"}}}, {"Line one\rLine two\rLine three\r"}},
        BrowseCase{"VariablesSubstitutedFolderNamesNot", "#W,where\nASK_FOR_DIR,Tell me #W,idDesktop", {"C:\\A"},
                   {.vars = {{"USERDIR", "C:\\A"}}}, {"Tell me where\ridDesktop\r"}},
        BrowseCase{"ErrorFlagClearedFirst", "FILE_EXISTS,C:\\none\nASK_FOR_DIR,Where?", {"C:\\A"},
                   {.errorFlag = false}, {"Where?\r"}},
        BrowseCase{"ReadByTheJumps",
                   "ASK_FOR_DIR,Where?\nONERROR,CANCELLED\n#R,chosen #USERDIR\nGOTO,END\n:CANCELLED\n#R,cancelled\n:END",
                   {std::nullopt}, {.vars = {{"R", "cancelled"}}}, {"Where?\r"}},
        BrowseCase{"WrongCountShowsNoBrowser", "ASK_FOR_DIR",
                   {"C:\\A"},
                   {.status = 1, .log = {"FATAL ERROR Incorrect number of params for ASK_FOR_DIR"},
                    .vars = {{"USERDIR", ""}},  // the start-up value
                    .boxes = {fatalBox("Incorrect number of params for ASK_FOR_DIR")}},
                   {}}),
    [](const ::testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

// The component keeps the shortened form as well: the answer "E:\" leaves "E:" in Path, and Title
// still holds the prompt with its carriage return.
TEST_F(FileCommandTest, AskForDirLeavesTheChoiceInPath) {
  const FileRun result = runScript("ASK_FOR_DIR,Where?", {}, {"E:\\"});
  EXPECT_EQ(result.run.form->Kel_API1().Path(), "E:");
  EXPECT_EQ(result.run.form->Kel_API1().Title(), "Where?\r");
}

}  // namespace
}  // namespace tarvex::test
