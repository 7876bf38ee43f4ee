// The shell pieces on a real machine directory: paths through the drive
// table, the recycle bin under the machine's state, profile files in its
// Windows directory, links in its code page and Windows family.
#include <gtest/gtest.h>

#include <cstdio>

#include "shell_test_support.h"
#include "winsys/machine.h"
#include "winsys/profile.h"
#include "winsys/shell_link.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;

// Owns a machine in a fresh directory under /tmp and removes both at the end. A constructor cannot
// use ASSERT macros, so a failed create is only recorded there, and each test has to ASSERT_TRUE
// the object before it uses the machine.
class TempMachine {
 public:
  explicit TempMachine(OsPreset preset) {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/shell-machine-XXXXXX";
    root_ = ::mkdtemp(pattern);
    InitOptions options;
    options.os = preset;
    options.userName = "installer";
    options.computerName = "TESTPC";
    std::string error;
    // The machine gets a subfolder of root_, which leaves room beside it for files that lie off
    // the machine but are still removed with root_.
    machine_ = Machine::create(root_ / "m", options, &error);
    EXPECT_TRUE(machine_) << error;
  }
  ~TempMachine() {
    // Members are destroyed only after this body has run, so the machine is let go by hand before
    // its directory disappears.
    machine_.reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
  }
  Machine& operator*() { return *machine_; }
  Machine* operator->() { return machine_.get(); }
  explicit operator bool() const { return machine_ != nullptr; }

  // Needs a created machine and a path that has a host path. The name of a refused link has none,
  // so take its path before the link is made.
  fs::path host(std::string_view windowsPath) { return *machine_->hostPath(windowsPath); }
  // Creates the missing parent folders and writes in binary mode, so line ends and sizes stay as
  // given.
  void file(std::string_view windowsPath, const std::string& content) {
    fs::path path = host(windowsPath);
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // A missing file reads as an empty string, so a comparison with non-empty content also proves
  // that the file is there.
  std::string read(std::string_view windowsPath) {
    std::ifstream in(host(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path root_;
  std::unique_ptr<Machine> machine_;
};

// Each test of this suite runs once per preset, so expectations that depend on the Windows version
// are asked from the machine instead of being written out.
class OnMachine : public ::testing::TestWithParam<OsPreset> {};

TEST_P(OnMachine, CopyMoveAndRecycleThroughTheDriveTable) {
  TempMachine machine(GetParam());
  ASSERT_TRUE(machine);
  auto env = fileOpEnvironmentFor(*machine);
  std::string windows = machine->windowsDirectory();
  machine.file(windows + "\\Driver\\NET.INF", "[Version]");
  machine.file(windows + "\\Driver\\net.sys", "SYS");

  // Names match in any case; the package folder is created without asking.
  FileOpResult result = shFileOperation(
      env, {FO_COPY, {windows + "\\DRIVER\\*.*"}, {"C:\\Program Files\\Net"}, FOF_NOCONFIRMMKDIR | FOF_SILENT}, nullptr);
  ASSERT_EQ(result.code, ERROR_SUCCESS) << fileOpErrorText(result.code);
  // Neither the folder nor the file name is spelled as it was created, so this read works only if
  // every part of the path is matched without regard to case.
  EXPECT_EQ(machine.read("C:\\PROGRAM FILES\\net\\net.inf"), "[Version]");

  result = shFileOperation(env, {FO_DELETE, {"c:\\program files\\NET\\*.SYS"}, {}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION},
                           nullptr);
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(machine.host("C:\\Program Files\\Net\\net.sys")));
  auto items = listRecycleBin(env);
  ASSERT_EQ(items.size(), 1u);
  // For a wildcard the recorded path joins the folder as the caller spelled it with the name as
  // found on disk: NET from the request, net.sys from the file.
  EXPECT_EQ(items[0].originalPath, "c:\\program files\\NET\\net.sys");
  // The id is also the name of the item's entry in the recycle folder of the machine's state
  // directory.
  EXPECT_TRUE(fs::exists(machine->stateDir() / "recycle" / items[0].id));
  ASSERT_EQ(restoreRecycledItem(env, items[0].id), ERROR_SUCCESS);
  EXPECT_EQ(machine.read("C:\\Program Files\\Net\\net.sys"), "SYS");

  // Deleting the drive's root is refused whatever the spelling.
  result = shFileOperation(env, {FO_DELETE, {"c:\\Program Files\\.."}, {}, FOF_NOCONFIRMATION | FOF_NOERRORUI}, nullptr);
  EXPECT_EQ(result.code, DE_ROOTDIR);
  EXPECT_TRUE(fs::exists(machine.host(windows)));
}

TEST_P(OnMachine, ProfileFilesLiveInTheWindowsDirectory) {
  TempMachine machine(GetParam());
  ASSERT_TRUE(machine);
  auto context = profileContextFor(*machine);
  ASSERT_EQ(writePrivateProfileString(context, "Net", "Speed", "100", "setup.ini"), ERROR_SUCCESS);
  // The whole file is compared, so this also fixes the CRLF line ends and that nothing is written
  // around the section.
  EXPECT_EQ(machine.read(machine->windowsDirectory() + "\\setup.ini"), "[Net]\r\nSpeed=100\r\n");
  // Section, key and file name all differ in case from what was written, and the full path has to
  // reach the same file as the bare name did. The default is empty, so "100" can only come from
  // the file.
  EXPECT_EQ(getProfileString(context, "NET", "speed", "", machine->windowsDirectory() + "\\SETUP.INI"), "100");
}

TEST_P(OnMachine, LinksFollowTheWindowsFamily) {
  TempMachine machine(GetParam());
  ASSERT_TRUE(machine);
  auto env = linkEnvironmentFor(*machine);
  machine.file("C:\\Program Files\\Net\\setup.exe", "MZ");
  std::string written, error;
  // The link name has no extension; written receives the path really used, and the file is loaded
  // from there.
  ASSERT_EQ(createShellLink(env, "C:\\Program Files\\Net\\setup.exe", "C:\\Menu\\Net Setup", {}, &written, &error),
            ERROR_SUCCESS)
      << error;
  auto link = loadShellLink(machine.host(written), machine->codePage(), &error);
  ASSERT_TRUE(link) << error;
  // Strings are stored as Unicode on the NT family and in the machine's code page otherwise, so
  // the two presets cover both forms.
  EXPECT_EQ(link->unicode, machine->isNtFamily());
  EXPECT_EQ(link->targetPath, "C:\\Program Files\\Net\\setup.exe");
  // Counted from the link's own folder: one step up from C:\Menu, then down to the target.
  EXPECT_EQ(link->relativePath, "..\\Program Files\\Net\\setup.exe");
  EXPECT_EQ(link->driveType, DriveType::Fixed);
  EXPECT_EQ(link->fileSize, 2u);
}

// The operation itself, without a caller that checked first: a wildcard
// match or a link inside a copied folder that leads off the drives of a
// confined machine, or to machine.ini, stops it with ERROR_ACCESS_DENIED
// naming the entry, before anything of it is read.
struct RefusedEntryCase {
  const char* what;
  std::uint32_t function;
  const char* from;
  bool toMachineIni;  // else the link leads off the machine
  // Links off the machine are tried while it is confined. The machine.ini rows leave this false,
  // which shows that machine.ini is refused without confinement as well.
  bool confined;
  // A wildcard match is named by its source path, but a link met inside a copied folder by the
  // target it would have had, such as C:\dest\sub\link.txt.
  const char* named;  // the entry the error names
};

class RefusedEntry : public ::testing::TestWithParam<RefusedEntryCase> {};

TEST_P(RefusedEntry, StopsTheOperationBeforeItIsRead) {
  const RefusedEntryCase& c = GetParam();
  TempMachine machine(OsPreset::W2k);
  ASSERT_TRUE(machine);
  const fs::path outside = machine->dir().parent_path() / "outside.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // link to it is made.
  std::ofstream(outside) << "outside";
  const fs::path target = c.toMachineIni ? machine->dir() / "machine.ini" : outside;
  machine.file("C:\\data\\a.txt", "a");
  machine.file("C:\\data\\sub\\b.txt", "b");
  // Taken before the link is there: the name of a refused link has no host path.
  const fs::path link = machine.host("C:\\data\\sub\\link.txt");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // Set after the files and the link are in place and before the environment for the operation is
  // taken from the machine.
  machine->setConfinedToDrives(c.confined);
  testing::ScriptedUi ui;
  const FileOpResult result = shFileOperation(fileOpEnvironmentFor(*machine),
                                              {c.function, {c.from}, {"C:\\dest"}, FOF_NOCONFIRMATION}, &ui);
  EXPECT_EQ(result.code, ERROR_ACCESS_DENIED) << c.what << ": " << fileOpErrorText(result.code);
  ASSERT_EQ(ui.errors.size(), 1u) << c.what;
  EXPECT_NE(ui.errors[0].find(c.named), std::string::npos) << c.what << ": " << ui.errors[0];
  // is_symlink does not follow the link, so this holds only if the link itself was neither moved
  // nor deleted.
  EXPECT_TRUE(fs::is_symlink(link)) << c.what;
  // In the wildcard move b.txt matches too. That it is still here shows that one refused match
  // holds back the others.
  EXPECT_TRUE(fs::exists(machine.host("C:\\data\\sub\\b.txt"))) << c.what;
  EXPECT_FALSE(fs::exists(machine.host("C:\\dest\\link.txt"))) << c.what;
  EXPECT_FALSE(fs::exists(machine.host("C:\\dest\\sub\\link.txt"))) << c.what;
  // A copy may have created C:\dest, or put b.txt there, before it met the link, so only move and
  // delete are held to leaving no trace of it. The delete is handed C:\dest as well and must not
  // create it.
  if (c.function != FO_COPY) {
    EXPECT_FALSE(fs::exists(machine.host("C:\\dest"))) << c.what;
  }
}

// The cases are named by index because their descriptions contain spaces and commas, which test
// names may not have.
INSTANTIATE_TEST_SUITE_P(
    Entries, RefusedEntry,
    ::testing::Values(
        RefusedEntryCase{"a wildcard copy, off the drives", FO_COPY, "C:\\data\\sub\\*.*", false, true,
                         "C:\\data\\sub\\link.txt"},
        RefusedEntryCase{"a wildcard copy, machine.ini", FO_COPY, "C:\\data\\sub\\*.txt", true, false,
                         "C:\\data\\sub\\link.txt"},
        RefusedEntryCase{"a wildcard move", FO_MOVE, "C:\\data\\sub\\*.*", false, true,
                         "C:\\data\\sub\\link.txt"},
        RefusedEntryCase{"a wildcard delete", FO_DELETE, "C:\\data\\sub\\l*", false, true,
                         "C:\\data\\sub\\link.txt"},
        RefusedEntryCase{"a folder copy with the link inside", FO_COPY, "C:\\data", false, true,
                         "C:\\dest\\sub\\link.txt"},
        RefusedEntryCase{"a folder copy, machine.ini inside", FO_COPY, "C:\\data", true, false,
                         "C:\\dest\\sub\\link.txt"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The same confined wildcard copy without such a link copies its matches.
TEST(RefusedEntryNot, OrdinaryMatchesAreCopiedWhileConfined) {
  TempMachine machine(OsPreset::W2k);
  ASSERT_TRUE(machine);
  machine.file("C:\\data\\a.txt", "a");
  machine.file("C:\\data\\b.txt", "b");
  // Without this success the refusals above could also come from confinement blocking every
  // wildcard copy.
  machine->setConfinedToDrives(true);
  const FileOpResult result = shFileOperation(
      fileOpEnvironmentFor(*machine), {FO_COPY, {"C:\\data\\*.txt"}, {"C:\\dest"}, FOF_NOCONFIRMMKDIR}, nullptr);
  ASSERT_EQ(result.code, ERROR_SUCCESS) << fileOpErrorText(result.code);
  EXPECT_EQ(machine.read("C:\\dest\\a.txt"), "a");
  EXPECT_EQ(machine.read("C:\\dest\\b.txt"), "b");
}

INSTANTIATE_TEST_SUITE_P(Presets, OnMachine, ::testing::Values(OsPreset::Win95, OsPreset::W2k),
                         [](const auto& info) { return std::string(osPresetName(info.param)); });

}  // namespace
}  // namespace winsys
