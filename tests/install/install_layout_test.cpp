// What `cmake --install` puts where, and that the installed programs and
// library work from there without the build tree.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "child_process.h"
#include "installed_tree_test.h"

namespace halvane::install_test {
namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {"tarvex",     "winsys", "regedit", "broltctl", "BroltCtl.exe",
                                 "sc",         "winsys-scm", "rundll32", "control",
                                 "regsvr32",   "winsys-winmgmt"};
// The uninstaller's cleanup library, where rundll32 finds it.
const char* const kCleanupLibraries[] = {"Mervil.dll"};
// The setup library, the service's proxy library and the registry scripts
// their Install imports from the programs' folder.
const char* const kSetupFiles[] = {"Sorvalen.dll", "broltps.dll", "Lmbrll.reg", "Svc9x.reg"};
// The control panel applet, its windowed half and its help, where rundll32 finds them.
const char* const kAppletFiles[] = {"priority.cpl", "priority-ui.so", "priority.html"};
// The PCI driver's descriptor files, beside the programs as installations expect them.
const char* const kDriverFiles[] = {"Pildex.SYS", "PILDEX.VXD"};
// The modules the programs load from their own folder.
const char* const kModules[] = {"tarvex-desktop.so", "winsys-x11.so", "driversetup-ui.so", "winsys-smb.so",
                                 "winsys-ui.so"};
// Programs whose command line is fixed by what installers pass them: they
// take no --help (driversetup with one argument shows its missing-argument box).
const char* const kFixedCommandLinePrograms[] = {"driversetup"};

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Every file and link below `directory`, as paths relative to it.
std::set<std::string> entriesBelow(const fs::path& directory) {
  std::set<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory() || it->is_symlink()) entries.insert(it->path().lexically_relative(directory).string());
  }
  return entries;
}

struct DynamicSection {
  std::vector<std::string> needed;
  std::vector<std::string> runPaths;  // RPATH and RUNPATH entries
};

// The dynamic section of an ELF file as binutils' readelf shows it.
std::optional<DynamicSection> dynamicSection(const fs::path& file, std::string* error) {
  auto readelf = findTool("readelf");
  if (!readelf) return *error = "readelf (binutils) is not installed", std::nullopt;
  CommandResult shown = runCommand({readelf->string(), "--dynamic", "--wide", file.string()}, {"LC_ALL=C"});
  if (shown.exitCode != 0) return *error = "readelf failed on " + file.string() + ":\n" + shown.output, std::nullopt;
  DynamicSection section;
  std::istringstream lines(shown.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t open = line.find('['), close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string value = line.substr(open + 1, close - open - 1);
    if (line.find("(NEEDED)") != std::string::npos) section.needed.push_back(value);
    if (line.find("(RPATH)") != std::string::npos || line.find("(RUNPATH)") != std::string::npos)
      section.runPaths.push_back(value);
  }
  return section;
}

class InstalledLayout : public InstalledTreeTest {
 protected:
  void SetUp() override { useTree(InstallMode::Granted); }
};

TEST_F(InstalledLayout, PutsEachDeliverableInItsDirectory) {
  enum class Kind { Program, LinkToBroltctl, File };
  const struct {
    fs::path path;
    Kind kind;
  } cases[] = {
      {tree().bin("tarvex"), Kind::Program},
      {tree().bin("winsys"), Kind::Program},
      {tree().bin("regedit"), Kind::Program},
      {tree().bin("broltctl"), Kind::Program},
      {tree().bin("BroltCtl.exe"), Kind::LinkToBroltctl},
      {tree().bin("tarvex-desktop.so"), Kind::File},
      {tree().lib("libbrolt.so"), Kind::File},
      {tree().include("brolt/brolt.h"), Kind::File},
      {tree().include("brolt/brolt_records.h"), Kind::File},
      {tree().data("halvane/examples/install-demo.scr"), Kind::File},
      {tree().data("halvane/examples/driver-cd/HALNET.INF"), Kind::File},
      {tree().doc("README.md"), Kind::File},
      {tree().doc("architecture/broltctl.md"), Kind::File},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::error_code ec;
    if (c.kind == Kind::LinkToBroltctl) {
      ASSERT_TRUE(fs::is_symlink(c.path, ec));
      // Relative, so that the installed tree can move as a whole.
      EXPECT_EQ(fs::read_symlink(c.path, ec), fs::path("broltctl"));
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(c.path, ec));
    const auto permissions = fs::status(c.path, ec).permissions();
    if (c.kind == Kind::Program) {
      EXPECT_NE(permissions & fs::perms::others_exec, fs::perms::none);
    }
    EXPECT_NE(permissions & fs::perms::others_read, fs::perms::none);
  }
}

TEST_F(InstalledLayout, InstallsTheProgramsAndNoBuildOrTestHelper) {
  std::set<std::string> expected(std::begin(kPrograms), std::end(kPrograms));
  expected.insert(std::begin(kDriverFiles), std::end(kDriverFiles));
  expected.insert(std::begin(kModules), std::end(kModules));
  expected.insert(std::begin(kAppletFiles), std::end(kAppletFiles));
  expected.insert(std::begin(kFixedCommandLinePrograms), std::end(kFixedCommandLinePrograms));
  expected.insert(std::begin(kCleanupLibraries), std::end(kCleanupLibraries));
  expected.insert(std::begin(kSetupFiles), std::end(kSetupFiles));
  EXPECT_EQ(entriesBelow(tree().bin("")), expected);
}

TEST_F(InstalledLayout, InstallsThePackagesOwnDriverFiles) {
  for (const char* name : kDriverFiles) {
    SCOPED_TRACE(name);
    std::ifstream installed(tree().bin(name), std::ios::binary), built(fs::path(HALVANE_BUILD_DIR "/bin") / name,
                                                                       std::ios::binary);
    ASSERT_TRUE(installed && built);
    const std::string a((std::istreambuf_iterator<char>(installed)), std::istreambuf_iterator<char>());
    const std::string b((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
}

TEST_F(InstalledLayout, InstallsOnlyTheLibrarysCHeaders) {
  // The C++ interface and the wire headers need the platform layer, which is
  // not installed.
  EXPECT_EQ(entriesBelow(tree().include("")), (std::set<std::string>{"brolt/brolt.h", "brolt/brolt_records.h"}));
}

TEST_F(InstalledLayout, EveryProgramRunsFromThePrefix) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    CommandResult help = runCommand({tree().bin(program).string(), "--help"}, {"LD_LIBRARY_PATH", "LD_PRELOAD"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_NE(lowered(help.output).find("usage: "), std::string::npos) << help.output;
  }
}

TEST_F(InstalledLayout, CaptureProgramNeedsNoProjectLibraryAndNoRunPath) {
  std::string error;
  auto section = dynamicSection(tree().bin("broltctl"), &error);
  if (!section) GTEST_SKIP() << error;
  // The C library at least: the dynamic section was read.
  ASSERT_FALSE(section->needed.empty());
  EXPECT_TRUE(section->runPaths.empty()) << section->runPaths.front();
  std::set<std::string> projectLibraries = entriesBelow(tree().lib(""));
  for (const auto& entry : fs::directory_iterator(HALVANE_BUILD_DIR "/bin"))
    if (entry.path().filename().string().find(".so") != std::string::npos)
      projectLibraries.insert(entry.path().filename().string());
  ASSERT_TRUE(projectLibraries.contains("libbrolt.so"));
  for (const std::string& needed : section->needed) EXPECT_FALSE(projectLibraries.contains(needed)) << needed;
}

TEST_F(InstalledLayout, NoInstalledBinaryLooksIntoTheBuildTree) {
  std::vector<fs::path> binaries;
  for (const char* program : kPrograms) binaries.push_back(tree().bin(program));
  for (const char* program : kFixedCommandLinePrograms) binaries.push_back(tree().bin(program));
  binaries.push_back(tree().lib("libbrolt.so"));
  for (const fs::path& binary : binaries) {
    SCOPED_TRACE(binary.string());
    std::string error;
    auto section = dynamicSection(binary, &error);
    if (!section) GTEST_SKIP() << error;
    for (const std::string& path : section->runPaths)
      EXPECT_EQ(path.find(HALVANE_BUILD_DIR), std::string::npos) << path;
  }
}

// A C program built against the installed headers and library alone: the
// headers compile as C without warnings, the library links and loads, and a
// call reaches it (no connection yet: BROLT_E_NOT_INITIALIZED).
TEST_F(InstalledLayout, LibraryAndHeadersBuildACClientFromThePrefix) {
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized library needs its runtime loaded first, which a plain C
  // client does not do; the normal build runs this case.
  GTEST_SKIP() << "a plain C client cannot load the sanitized library";
#endif
  const fs::path compiler = HALVANE_TEST_C_COMPILER;
  std::error_code ec;
  if (!fs::exists(compiler, ec)) GTEST_SKIP() << "the C compiler " << compiler << " is not there";
  const halvane::test::TempDir work("halvane-client");
  const fs::path source = work.path() / "client.c";
  std::ofstream(source) << "#include <stdio.h>\n"
                           "#include <brolt/brolt.h>\n"
                           "int main(void) {\n"
                           "  uint32_t count = 0, size = 0;\n"
                           "  BroltStatus status = BroltEnumerateDevices(&count, NULL, &size);\n"
                           "  printf(\"%08x\\n\", (unsigned)status);\n"
                           "  return status == BROLT_E_NOT_INITIALIZED ? 0 : 1;\n"
                           "}\n";
  const fs::path client = work.path() / "client";
  const fs::path libdir = tree().lib("");
  CommandResult built = runCommand({compiler.string(), "-std=c11", "-Wall", "-Wextra", "-Werror",
                                    "-I" + tree().include("").string(), source.string(), "-o", client.string(),
                                    "-L" + libdir.string(), "-lbrolt", "-Wl,-rpath," + libdir.string()});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  CommandResult ran = runCommand({client.string()}, {"LD_LIBRARY_PATH"});
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  EXPECT_EQ(ran.output, "0e000001\n");
}

}  // namespace
}  // namespace halvane::install_test
