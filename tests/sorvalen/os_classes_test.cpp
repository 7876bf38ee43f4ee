// The operating-system classes and the version exports over version numbers
// and over every preset, and the machine's version that winsys sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

#include "common/setup/os_classes.h"
#include "os_support.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/os_version_setting.h"

namespace {

using namespace winsys;
using namespace halvane::setup;

// Checks that platform, major, minor and build numbers sort a system into the NT family, Windows
// 95 OSR2, Windows 98 or later, or none of these. Two tables drive the class functions and the
// exports built on them: one with hand-written numbers around the boundaries, one with the machine
// presets. The MachineVersion tests then store numbers in a machine's directory and open the
// directory again, so they read what was kept and not what one object remembers. The last test
// does the same through the command-line tool, reading its output and exit status.
constexpr std::uint32_t k95 = VER_PLATFORM_WIN32_WINDOWS;
constexpr std::uint32_t kNt = VER_PLATFORM_WIN32_NT;

// One row of expected answers. The three bools belong to the class functions, the three ints to
// the exports, where 0 means yes and -1 means no; supported is 0 exactly in the rows where one of
// the bools is true.
struct VersionCase {
  const char* what;
  std::uint32_t platform, major, minor, build;
  bool nt, osr2, win98;
  int supported, isOsr2, is98;
};

// Builds the version in the form a machine reports it. Windows 98 with 4, 10, 1998 gets the field
// 0x040A07CE, while NT 4 keeps the plain 1381. The packing matters to the boundary rows: build 950
// becomes 67109814, so a comparison with 1111 that did not first cut the field down to its low
// word would take it for OSR2.
OsVersion versionOf(const VersionCase& c) {
  // The 95 family carries major and minor in the build field's high word.
  const std::uint32_t field = c.platform == k95 ? (c.major << 24 | c.minor << 16 | c.build) : c.build;
  return OsVersion{c.major, c.minor, field, c.platform, ""};
}

class VersionClasses : public ::testing::TestWithParam<VersionCase> {};

// Asks the same version through both interfaces, so a row fails if an export and the class
// function beneath it drift apart.
TEST_P(VersionClasses, ClassesAndExportsFollowTheNumbers) {
  const VersionCase& c = GetParam();
  const OsVersion version = versionOf(c);
  EXPECT_EQ(isNtFamily(version), c.nt);
  EXPECT_EQ(isWin95Osr2(version), c.osr2);
  EXPECT_EQ(isWin98OrLater(version), c.win98);
  EXPECT_EQ(sorvalen::isSupportedOs(version), c.supported);
  EXPECT_EQ(sorvalen::isOsr2(version), c.isOsr2);
  EXPECT_EQ(sorvalen::is98OrAfter(version), c.is98);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeVersions, VersionClasses,
    ::testing::Values(
        VersionCase{"Win95_950", k95, 4, 0, 950, false, false, false, -1, -1, -1},
        VersionCase{"Win95_1110", k95, 4, 0, 1110, false, false, false, -1, -1, -1},
        VersionCase{"Win95_1111", k95, 4, 0, 1111, false, true, false, 0, 0, -1},
        VersionCase{"Win95_1997", k95, 4, 3, 1997, false, true, false, 0, 0, -1},
        VersionCase{"Win98_1998", k95, 4, 10, 1998, false, false, true, 0, -1, 0},
        VersionCase{"Win98Se_2222", k95, 4, 10, 2222, false, false, true, 0, -1, 0},
        VersionCase{"WinMe_3000", k95, 4, 90, 3000, false, false, true, 0, -1, 0},
        VersionCase{"Nt351", kNt, 3, 51, 1057, false, false, false, -1, -1, -1},
        VersionCase{"Nt4", kNt, 4, 0, 1381, true, false, false, 0, -1, -1},
        VersionCase{"W2k", kNt, 5, 0, 2195, true, false, false, 0, -1, -1},
        VersionCase{"Xp", kNt, 5, 1, 2600, true, false, false, 0, -1, -1},
        VersionCase{"Nt6", kNt, 6, 0, 6000, false, false, false, -1, -1, -1},
        // An NT build number above 1997 never makes a 95-family class.
        VersionCase{"NtBuild2000", kNt, 4, 0, 2000, true, false, false, 0, -1, -1},
        VersionCase{"Win32s", VER_PLATFORM_WIN32s, 3, 11, 1998, false, false, false, -1, -1, -1}),
    [](const auto& info) { return std::string(info.param.what); });

// Like VersionCase, but the numbers come from the machine that the preset makes, so a row names
// just the preset and its expected classes.
struct PresetCase {
  OsPreset preset;
  bool nt, osr2, win98;
  int supported;
};

class PresetClasses : public ::testing::TestWithParam<PresetCase> {};

// Reads the version from a real machine directory instead of composing it, which ties the presets'
// stored numbers to the class limits tested above.
TEST_P(PresetClasses, EveryPresetFallsInItsClass) {
  const PresetCase& c = GetParam();
  halvane::test::TempDir temp("sorvalen-preset");
  auto machine = halvane::test::makeTestMachine(temp.path() / "m", c.preset);
  ASSERT_TRUE(machine);
  const OsVersion version = machine->osVersion();
  EXPECT_EQ(isNtFamily(version), c.nt);
  EXPECT_EQ(isWin95Osr2(version), c.osr2);
  EXPECT_EQ(isWin98OrLater(version), c.win98);
  EXPECT_EQ(sorvalen::isSupportedOs(version), c.supported);
}

// The preset's name becomes the test's suffix, so it has to be unique in the list and made of
// characters GoogleTest accepts in a name.
INSTANTIATE_TEST_SUITE_P(Presets, PresetClasses,
                         ::testing::Values(PresetCase{OsPreset::Win95, false, false, false, -1},
                                           PresetCase{OsPreset::Win95Osr2, false, true, false, 0},
                                           PresetCase{OsPreset::Win98, false, false, true, 0},
                                           PresetCase{OsPreset::Win98Se, false, false, true, 0},
                                           PresetCase{OsPreset::Nt4, true, false, false, 0},
                                           PresetCase{OsPreset::W2k, true, false, false, 0}),
                         [](const auto& info) { return std::string(osPresetName(info.param.preset)); });

// ---- The machine's version, set as winsys sets it ------------------------

class MachineVersion : public ::testing::Test {
 protected:
  // Opens a second Machine on the same directory while the test's own one stays open, so the
  // answer comes from what was stored. It uses EXPECT because GoogleTest's ASSERT macros return
  // without a value and cannot stand in a function that returns one.
  std::unique_ptr<Machine> reopen() {
    std::string error;
    auto machine = Machine::open(dir_, &error);
    EXPECT_TRUE(machine) << error;
    return machine;
  }
  halvane::test::TempDir temp_{"sorvalen-version"};
  // Built from temp_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::filesystem::path dir_ = temp_.path() / "m";
};

TEST_F(MachineVersion, Nt351And6ReportTheirNumbersAfterTheyAreSet) {
  auto machine = halvane::test::makeTestMachine(dir_, OsPreset::W2k);
  std::string error;
  ASSERT_EQ(setMachineOsVersion(*machine, {kNt, 3, 51, 1057}, &error), ERROR_SUCCESS) << error;
  // The reopened machine is a temporary that ends with this statement; the version is copied out
  // and stays usable.
  OsVersion version = reopen()->osVersion();
  EXPECT_EQ(version.platformId, kNt);
  EXPECT_EQ(version.major, 3u);
  EXPECT_EQ(version.minor, 51u);
  EXPECT_EQ(version.buildNumber, 1057u);
  EXPECT_EQ(sorvalen::isSupportedOs(version), -1);

  // Sets a second version through the machine object that was open before the first change, so the
  // later numbers must replace the earlier ones.
  ASSERT_EQ(setMachineOsVersion(*machine, {kNt, 6, 0, 6002}, &error), ERROR_SUCCESS) << error;
  version = reopen()->osVersion();
  EXPECT_EQ(version.major, 6u);
  EXPECT_EQ(version.buildNumber, 6002u);
  // The platform is still NT, but major version 6 lies above the range that counts as the NT
  // family.
  EXPECT_FALSE(isNtFamily(version));
}

TEST_F(MachineVersion, A95BuildGetsMajorAndMinorInItsHighWord) {
  auto machine = halvane::test::makeTestMachine(dir_, OsPreset::Win95);
  std::string error;
  ASSERT_EQ(setMachineOsVersion(*machine, {k95, 4, 0, 1111}, &error), ERROR_SUCCESS) << error;
  const OsVersion version = reopen()->osVersion();
  // Major 4 fills the top byte, minor 0 the next one, and 1111 is 0x457 in the low word. The
  // caller passes the plain build; the packing happens while the version is set.
  EXPECT_EQ(version.buildNumber, 0x04000457u);
  EXPECT_TRUE(isWin95Osr2(version));
  EXPECT_EQ(reopen()->preset(), OsPreset::Win95) << "the preset (directories, names) stays";
}

TEST_F(MachineVersion, BadNumbersAreRefusedAndLeaveTheVersionAsItWas) {
  auto machine = halvane::test::makeTestMachine(dir_, OsPreset::Nt4);
  struct Bad {
    OsVersionNumbers numbers;
    // Text the error message must contain, so that a refusal tells the user which number was
    // wrong.
    const char* named;
  };
  // One bad number in each row: a build that does not fit in 16 bits, a platform beyond the three
  // known ones (0 to 2), and a major version that does not fit in a byte.
  for (const Bad& bad : {Bad{{kNt, 4, 0, 70000}, "70000"}, Bad{{3, 4, 0, 1381}, "platform 3"},
                         Bad{{kNt, 300, 0, 1381}, "at most 255"}}) {
    std::string error;
    EXPECT_EQ(setMachineOsVersion(*machine, bad.numbers, &error), ERROR_INVALID_PARAMETER);
    EXPECT_NE(error.find(bad.named), std::string::npos) << error;
  }
  // Read once after all three refusals: NT 4's own 4 and 1381 must still be stored, so a refused
  // call may not leave part of its numbers behind.
  const OsVersion version = reopen()->osVersion();
  EXPECT_EQ(version.major, 4u);
  EXPECT_EQ(version.buildNumber, 1381u);
}

// Names are accepted in either case, as "nt" and "NT" show, and a platform may also be given by
// its number. Unknown text and unknown numbers both give nullopt, not a default platform.
TEST(PlatformNames, ParseTheNamesAndNumbers) {
  EXPECT_EQ(parsePlatformName("nt"), kNt);
  EXPECT_EQ(parsePlatformName("NT"), kNt);
  EXPECT_EQ(parsePlatformName("windows"), k95);
  EXPECT_EQ(parsePlatformName("95"), k95);
  EXPECT_EQ(parsePlatformName("win32s"), VER_PLATFORM_WIN32s);
  EXPECT_EQ(parsePlatformName("2"), kNt);
  EXPECT_EQ(parsePlatformName("3"), std::nullopt);
  EXPECT_EQ(parsePlatformName("vista"), std::nullopt);
}

// The winsys tool: `version` sets and shows, and `info` shows the numbers.
std::string runTool(const std::string& arguments, int* status) {
  // Standard error is joined to standard output, so the refusal and usage messages arrive in the
  // returned text too.
  const std::string command = std::string(WINSYS_TOOL_PATH) + " " + arguments + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  *status = WEXITSTATUS(::pclose(pipe));
  return out;
}

TEST_F(MachineVersion, TheToolSetsShowsAndRefuses) {
  // The machine object is dropped at the end of this statement; from here on the separate tool
  // processes work on the directory alone, and each must find what the one before it stored.
  ASSERT_TRUE(halvane::test::makeTestMachine(dir_, OsPreset::W2k));
  const std::string machine = " --machine " + dir_.string();
  int status = -1;
  EXPECT_EQ(runTool("version nt 3 51 1057" + machine, &status), "nt 3 51 1057\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runTool("version" + machine, &status), "nt 3 51 1057\n");
  EXPECT_NE(runTool("info" + machine, &status).find("Version:        3.51 build 1057, platform 2"),
            std::string::npos);
  // Exit status 1 stands for well-formed arguments with a value that is refused; the wrong number
  // of arguments below gives 2.
  const std::string refused = runTool("version windows 4 0 99999" + machine, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(refused.find("build 99999 is above 65535"), std::string::npos) << refused;
  const std::string usage = runTool("version nt 4" + machine, &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(usage.find("PLATFORM MAJOR MINOR BUILD expected"), std::string::npos) << usage;
  // Neither the refused build nor the incomplete command may have touched the version set at the
  // start.
  EXPECT_EQ(runTool("version" + machine, &status), "nt 3 51 1057\n");
}

}  // namespace
