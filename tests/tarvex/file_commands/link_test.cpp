// LINK from scripts: where the .lnk file goes, the folders made for it, the
// failures, and the file itself read back by our reader and by an
// independent one (lnkinfo from Debian's liblnk-utils).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_command_fixture.h"
#include "winsys/shell_link.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

extern char** environ;

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;

// Runs LINK scripts on the fixture's machine and checks the outcome and then the .lnk file itself.
// Each table row goes through WritesTheLinkFile, which puts the starting files in place, runs the
// script, compares the outcome and, for rows that name a link file, calls expectLink. That helper
// reads the file with loadShellLink first and then with lnkinfo, so a mistake shared by our writer
// and our reader can still show up. Without the tool, the checks on our own reader have already
// run before the test is marked as skipped.
constexpr const char* kLnkinfo = "/usr/bin/lnkinfo";

// lnkinfo's output for a file (no shell in between); nothing when the tool
// is not installed.
std::optional<std::string> runLnkinfo(const fs::path& file) {
  // An empty result means "no independent reading", which callers turn into a skip; a tool that
  // runs and fails is reported below as a test failure.
  if (::access(kLnkinfo, X_OK) != 0) return std::nullopt;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // Standard error shares the pipe, so the tool's own complaint ends up in the text printed when a
  // check fails.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string program = kLnkinfo;
  std::string argument = file.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, kLnkinfo, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // The parent's write end has to be closed by now: read returns 0 only when nobody holds that
  // end, so an open copy here would keep the loop below waiting after the tool has exited.
  std::string output;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  // Checked only after the loop so that both pipe ends are closed on this path too. With no child
  // there is no writer left, and the loop ends at once.
  if (spawned != 0) return std::nullopt;
  // The output is drained before the wait; a child blocked on a full pipe would never exit if the
  // wait came first.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return one.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

// One row of the tables. With linkFile empty, only the outcome is compared and target is not
// looked at.
struct LinkCase {
  const char* name;
  Entries before;
  std::string script;
  Outcome outcome;
  std::string linkFile;  // the .lnk written, empty when none
  std::string target;    // what it points at
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the struct.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

// The TEST_F tests below use this class too. They have no parameter, so GetParam must stay out of
// expectLink, which takes its file and target as arguments.
class LinkCommand : public FileCommandTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  // The .lnk file read back by our reader and by lnkinfo.
  void expectLink(const std::string& linkFile, const std::string& target) {
    const fs::path file = host(linkFile);
    std::string error;
    const auto link = winsys::loadShellLink(file, machine().codePage(), &error);
    ASSERT_TRUE(link) << linkFile << ": " << error;
    EXPECT_EQ(link->targetPath, target);
    EXPECT_EQ(link->description, "");
    EXPECT_EQ(link->showCommand, winsys::SW_SHOW);
    EXPECT_EQ(link->arguments, "");

    const auto output = runLnkinfo(file);
    if (!output) {
      // The skip returns from this helper only, not from the test. Callers therefore make
      // expectLink their last step.
      GTEST_SKIP() << "lnkinfo (Debian package liblnk-utils) is not installed; the independent reading of "
                   << linkFile << " is skipped";
    }
    EXPECT_NE(output->find("Windows Shortcut information:"), std::string::npos) << *output;
    // The closing line break makes the match end with the target: C:\Tools expected must not be
    // satisfied by C:\Tools\tool.exe.
    EXPECT_NE(output->find("Local path\t\t\t: " + target + "\n"), std::string::npos) << *output;
    EXPECT_EQ(output->find("Description"), std::string::npos) << *output;
  }
};

TEST_P(LinkCommand, WritesTheLinkFile) {
  const LinkCase& c = GetParam();
  putAll(c.before);
  expectOutcome(runScript(c.script), c.outcome);
  if (!c.linkFile.empty()) expectLink(c.linkFile, c.target);
}

std::string caseName(const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; }

// The text "MZ tool" is 7 bytes long, and the file size expected in
// TheLinkRecordsTheTargetAndItsPlace depends on that. C:\file.txt is there for UnderAFile, where a
// file stands in the place of a folder.
const Entries kTool = {{"C:\\Tools\\tool.exe", "MZ tool"}, {"C:\\file.txt", "f"}};
const std::string kTarget = "C:\\Tools\\tool.exe";

// A link name of `length` characters (".lnk" included) under C:\Menu.
std::string linkNameOfLength(std::size_t length) {
  // 8 is the length of "C:\Menu\" and 4 that of ".lnk", so 259 gives 247 times n. A length below
  // 12 would wrap around, as the type is unsigned.
  return "C:\\Menu\\" + std::string(length - 8 - 4, 'n') + ".lnk";
}

// A name that ends in .lnk in either case is kept, and other names get .lnk added after whatever
// extension they have: Tool.txt becomes Tool.txt.lnk. The entries with nullopt check that the file
// is not under the rival name.
INSTANTIATE_TEST_SUITE_P(
    Written, LinkCommand,
    ::testing::Values(
        LinkCase{"LnkAppendedAndFolderMade", kTool, "LINK,C:\\Tools\\tool.exe,C:\\Menu\\Tool\n#AFTER,1",
                 {.errorFlag = false, .vars = {{"AFTER", "1"}},
                  .files = {{"C:\\Menu", kFolder}, {"C:\\Menu\\Tool", std::nullopt}}},
                 "C:\\Menu\\Tool.lnk", kTarget},
        LinkCase{"DeepFolderPathMade", kTool, "LINK,C:\\Tools\\tool.exe,C:\\Start Menu\\Programs\\Halvane\\Tool",
                 {}, "C:\\Start Menu\\Programs\\Halvane\\Tool.lnk", kTarget},
        LinkCase{"UpperCaseLnkKept", kTool, "LINK,C:\\Tools\\tool.exe,C:\\Menu\\Tool.LNK",
                 {.files = {{"C:\\Menu\\Tool.LNK.lnk", std::nullopt}}}, "C:\\Menu\\Tool.LNK", kTarget},
        LinkCase{"LowerCaseLnkKept", kTool, "LINK,C:\\Tools\\tool.exe,C:\\Menu\\Tool.lnk",
                 {.files = {{"C:\\Menu\\Tool.lnk.lnk", std::nullopt}}}, "C:\\Menu\\Tool.lnk", kTarget},
        LinkCase{"OtherExtensionGetsLnk", kTool, "LINK,C:\\Tools\\tool.exe,C:\\Menu\\Tool.txt",
                 {.files = {{"C:\\Menu\\Tool.txt", std::nullopt}}}, "C:\\Menu\\Tool.txt.lnk", kTarget},
        LinkCase{"DotInTheFolderName", kTool, "LINK,C:\\Tools\\tool.exe,C:\\My.Menu\\Tool", {},
                 "C:\\My.Menu\\Tool.lnk", kTarget},
        LinkCase{"MissingTargetStillLinked", kTool, "LINK,C:\\Tools\\later.exe,C:\\Menu\\Later", {},
                 "C:\\Menu\\Later.lnk", "C:\\Tools\\later.exe"},
        LinkCase{"FolderAsTarget", kTool, "LINK,C:\\Tools,C:\\Menu\\Tools folder", {}, "C:\\Menu\\Tools folder.lnk",
                 "C:\\Tools"},
        LinkCase{"ReplacesAnEarlierLink", kTool,
                 "LINK,C:\\Tools\\old.exe,C:\\Menu\\Tool\nLINK,C:\\Tools\\tool.exe,C:\\Menu\\Tool", {},
                 "C:\\Menu\\Tool.lnk", kTarget},
        LinkCase{"VariablesInBothNames", kTool, "#T,C:\\Tools\n#M,C:\\Menu\nLINK,#T\\tool.exe,#M\\Tool", {},
                 "C:\\Menu\\Tool.lnk", kTarget},
        LinkCase{"NameOf259Characters", kTool, "LINK,C:\\Tools\\tool.exe," + linkNameOfLength(259), {},
                 linkNameOfLength(259), kTarget}),
    caseName);

// These rows name no link file, so expectLink is not run and the absence of a file is stated in
// the outcome where it matters. CaughtByTheHandler expects the same log line as the others but no
// status of 1, since the script goes on at :ON_FATAL_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Failures, LinkCommand,
    ::testing::Values(
        LinkCase{"OnAMissingDrive", kTool, "LINK,C:\\Tools\\tool.exe,Q:\\Menu\\Tool\n#AFTER,1",
                 {.status = 1, .log = {"FATAL ERROR Link creation failed"}, .vars = {{"AFTER", std::nullopt}},
                  .boxes = {fatalBox("Link creation failed")}}},
        LinkCase{"UnderAFile", kTool, "LINK,C:\\Tools\\tool.exe,C:\\file.txt\\Tool",
                 {.status = 1, .log = {"FATAL ERROR Link creation failed"},
                  .files = {{"C:\\file.txt", "f"}}, .boxes = {fatalBox("Link creation failed")}}},
        // The link object would save a longer name cut to 259 characters,
        // as another file; it is not written at all.
        LinkCase{"NameOver259Characters", kTool, "LINK,C:\\Tools\\tool.exe," + linkNameOfLength(260),
                 {.status = 1, .log = {"FATAL ERROR Link creation failed"},
                  .files = {{linkNameOfLength(260), std::nullopt},
                            {linkNameOfLength(260).substr(0, 259), std::nullopt}},
                  .boxes = {fatalBox("Link creation failed")}}},
        LinkCase{"CaughtByTheHandler", kTool, "LINK,C:\\Tools\\tool.exe,Q:\\Tool\n:ON_FATAL_ERROR\n#HANDLED,1",
                 {.log = {"FATAL ERROR Link creation failed"}, .vars = {{"HANDLED", "1"}}}},
        LinkCase{"OneParameter", kTool, "LINK,C:\\Tools\\tool.exe",
                 {.status = 1, .log = {"FATAL ERROR Incorrect number of params for LINK"},
                  .boxes = {fatalBox("Incorrect number of params for LINK")}}},
        LinkCase{"ThreeParameters", kTool, "LINK,C:\\Tools\\tool.exe,C:\\Menu\\Tool,extra",
                 {.status = 1, .log = {"FATAL ERROR Incorrect number of params for LINK"},
                  .files = {{"C:\\Menu\\Tool.lnk", std::nullopt}},
                  .boxes = {fatalBox("Incorrect number of params for LINK")}}}),
    caseName);

TEST_F(LinkCommand, SpecialFolderNamesExpanded) {
  // The expected folder comes from the machine by number, independently of the idCmnPrograms name
  // that the script uses.
  const auto programs = machine().specialFolder(23);  // the common Programs folder
  ASSERT_TRUE(programs);
  putAll(kTool);
  expectOutcome(runScript("LINK,C:\\Tools\\tool.exe,idCmnPrograms\\Halvane\\Tool"), {});
  expectLink(*programs + "\\Halvane\\Tool.lnk", kTarget);
}

TEST_F(LinkCommand, TheLinkRecordsTheTargetAndItsPlace) {
  putAll(kTool);
  expectOutcome(runScript("LINK,C:\\Tools\\tool.exe,C:\\Menu\\Tool"), {});
  std::string error;
  const auto link = winsys::loadShellLink(host("C:\\Menu\\Tool.lnk"), machine().codePage(), &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(link->fileSize, 7u);
  // Relative to the folder of the link, not to the link file: from C:\Menu one step up and then
  // down into Tools.
  EXPECT_EQ(link->relativePath, "..\\Tools\\tool.exe");
  EXPECT_EQ(link->driveType, winsys::DriveType::Fixed);
  const auto output = runLnkinfo(host("C:\\Menu\\Tool.lnk"));
  if (!output) GTEST_SKIP() << "lnkinfo (Debian package liblnk-utils) is not installed";
  EXPECT_NE(output->find("Relative path\t\t\t: ..\\Tools\\tool.exe"), std::string::npos) << *output;
  EXPECT_NE(output->find("File size\t\t\t: 7 bytes"), std::string::npos) << *output;
}

}  // namespace
}  // namespace tarvex::test
