// Each preset: the version facts it reports, the directory tree it lays out,
// its special folders for all 30 identifiers, and what it seeds in the registry.
#include <gtest/gtest.h>

#include <map>

#include "machine_test_support.h"

namespace {
using namespace machine_test;
using winsys::OsPreset;

using FolderTable = std::map<int, std::string>;

// The 95 family keeps no profiles: the user's folders are in C:\WINDOWS.
const FolderTable k95Folders = {
    {0, "C:\\WINDOWS\\Desktop"},
    {2, "C:\\WINDOWS\\Start Menu\\Programs"},
    {5, "C:\\My Documents"},
    {6, "C:\\WINDOWS\\Favorites"},
    {7, "C:\\WINDOWS\\Start Menu\\Programs\\StartUp"},
    {8, "C:\\WINDOWS\\Recent"},
    {9, "C:\\WINDOWS\\SendTo"},
    {11, "C:\\WINDOWS\\Start Menu"},
    {16, "C:\\WINDOWS\\Desktop"},
    {19, "C:\\WINDOWS\\NetHood"},
    {20, "C:\\WINDOWS\\FONTS"},
    {21, "C:\\WINDOWS\\ShellNew"},
    {22, "C:\\WINDOWS\\All Users\\Start Menu"},
    {23, "C:\\WINDOWS\\All Users\\Start Menu\\Programs"},
    {24, "C:\\WINDOWS\\All Users\\Start Menu\\Programs\\StartUp"},
    {25, "C:\\WINDOWS\\All Users\\Desktop"},
    {26, "C:\\WINDOWS\\Application Data"},
    {27, "C:\\WINDOWS\\PrintHood"},
    {29, "C:\\WINDOWS\\Start Menu\\Programs\\StartUp"},
    {30, "C:\\WINDOWS\\All Users\\Start Menu\\Programs\\StartUp"},
    {31, "C:\\WINDOWS\\All Users\\Favorites"},
    {32, "C:\\WINDOWS\\Temporary Internet Files"},
    {33, "C:\\WINDOWS\\Cookies"},
    {34, "C:\\WINDOWS\\History"},
};

// Here the user's folders lie in a profile under C:\WINNT\Profiles, with "All Users" beside it for
// the common ones. Fonts and ShellNew (20 and 21) belong to Windows itself. Some identifiers share
// a folder: 0 and 16, 7 and 29, 24 and 30. The paths contain "tester" because that is the default
// user of the helper that creates the machine.
const FolderTable kNt4Folders = {
    {0, "C:\\WINNT\\Profiles\\tester\\Desktop"},
    {2, "C:\\WINNT\\Profiles\\tester\\Start Menu\\Programs"},
    {5, "C:\\WINNT\\Profiles\\tester\\Personal"},
    {6, "C:\\WINNT\\Profiles\\tester\\Favorites"},
    {7, "C:\\WINNT\\Profiles\\tester\\Start Menu\\Programs\\Startup"},
    {8, "C:\\WINNT\\Profiles\\tester\\Recent"},
    {9, "C:\\WINNT\\Profiles\\tester\\SendTo"},
    {11, "C:\\WINNT\\Profiles\\tester\\Start Menu"},
    {16, "C:\\WINNT\\Profiles\\tester\\Desktop"},
    {19, "C:\\WINNT\\Profiles\\tester\\NetHood"},
    {20, "C:\\WINNT\\Fonts"},
    {21, "C:\\WINNT\\ShellNew"},
    {22, "C:\\WINNT\\Profiles\\All Users\\Start Menu"},
    {23, "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs"},
    {24, "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\Startup"},
    {25, "C:\\WINNT\\Profiles\\All Users\\Desktop"},
    {26, "C:\\WINNT\\Profiles\\tester\\Application Data"},
    {27, "C:\\WINNT\\Profiles\\tester\\PrintHood"},
    {29, "C:\\WINNT\\Profiles\\tester\\Start Menu\\Programs\\Startup"},
    {30, "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\Startup"},
    {31, "C:\\WINNT\\Profiles\\All Users\\Favorites"},
    {32, "C:\\WINNT\\Profiles\\tester\\Temporary Internet Files"},
    {33, "C:\\WINNT\\Profiles\\tester\\Cookies"},
    {34, "C:\\WINNT\\Profiles\\tester\\History"},
};

// Profiles have moved out of the Windows folder, and Fonts (20) is the one entry left in C:\WINNT.
// Identifier 21 is now a Templates folder of the user's own, and 32 and 34 lie one level deeper,
// under "Local Settings", while Cookies (33) stays directly in the profile.
const FolderTable kW2kFolders = {
    {0, "C:\\Documents and Settings\\tester\\Desktop"},
    {2, "C:\\Documents and Settings\\tester\\Start Menu\\Programs"},
    {5, "C:\\Documents and Settings\\tester\\My Documents"},
    {6, "C:\\Documents and Settings\\tester\\Favorites"},
    {7, "C:\\Documents and Settings\\tester\\Start Menu\\Programs\\Startup"},
    {8, "C:\\Documents and Settings\\tester\\Recent"},
    {9, "C:\\Documents and Settings\\tester\\SendTo"},
    {11, "C:\\Documents and Settings\\tester\\Start Menu"},
    {16, "C:\\Documents and Settings\\tester\\Desktop"},
    {19, "C:\\Documents and Settings\\tester\\NetHood"},
    {20, "C:\\WINNT\\Fonts"},
    {21, "C:\\Documents and Settings\\tester\\Templates"},
    {22, "C:\\Documents and Settings\\All Users\\Start Menu"},
    {23, "C:\\Documents and Settings\\All Users\\Start Menu\\Programs"},
    {24, "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup"},
    {25, "C:\\Documents and Settings\\All Users\\Desktop"},
    {26, "C:\\Documents and Settings\\tester\\Application Data"},
    {27, "C:\\Documents and Settings\\tester\\PrintHood"},
    {29, "C:\\Documents and Settings\\tester\\Start Menu\\Programs\\Startup"},
    {30, "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup"},
    {31, "C:\\Documents and Settings\\All Users\\Favorites"},
    {32, "C:\\Documents and Settings\\tester\\Local Settings\\Temporary Internet Files"},
    {33, "C:\\Documents and Settings\\tester\\Cookies"},
    {34, "C:\\Documents and Settings\\tester\\Local Settings\\History"},
};

// Control panel, printers, recycle bin, drives, network and the Internet
// folder (1) have no file-system path.
const int kVirtualIds[] = {1, 3, 4, 10, 17, 18};

// Holds the facts expected of one preset. platformId is 1 for the 95 family and 2 for the NT
// family, and several tests choose their expectations by it. The folder table is held by pointer,
// since the four presets of the 95 family share one.
struct PresetCase {
  OsPreset preset;
  const char* name;
  std::uint32_t major, minor, build, platformId;
  const char* csd;
  std::uint32_t buildField;  // what the version record's build number holds
  const char* windowsDir;
  const char* systemDir;
  const char* tempDir;
  const FolderTable* folders;
};

// In the 95 family the build field packs the whole version: major in the top byte, minor in the
// next, build in the low word. For win98se that is 4, 10 (0x0A) and 2222 (0x08AE), giving
// 0x040A08AE. The NT presets hold the bare build, such as 1381. Temporary directories end in a
// separator, and the Windows and system directories do not.
const PresetCase kPresets[] = {
    {OsPreset::Win95, "win95", 4, 0, 950, 1, "", 0x040003B6, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM",
     "C:\\WINDOWS\\TEMP\\", &k95Folders},
    {OsPreset::Win95Osr2, "win95osr2", 4, 0, 1111, 1, "B", 0x04000457, "C:\\WINDOWS",
     "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP\\", &k95Folders},
    {OsPreset::Win98, "win98", 4, 10, 1998, 1, "", 0x040A07CE, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM",
     "C:\\WINDOWS\\TEMP\\", &k95Folders},
    {OsPreset::Win98Se, "win98se", 4, 10, 2222, 1, " A ", 0x040A08AE, "C:\\WINDOWS",
     "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP\\", &k95Folders},
    {OsPreset::Nt4, "nt4", 4, 0, 1381, 2, "Service Pack 6", 1381, "C:\\WINNT", "C:\\WINNT\\system32",
     "C:\\TEMP\\", &kNt4Folders},
    {OsPreset::W2k, "w2k", 5, 0, 2195, 2, "Service Pack 4", 2195, "C:\\WINNT", "C:\\WINNT\\system32",
     "C:\\Documents and Settings\\tester\\Local Settings\\Temp\\", &kW2kFolders},
};

// Runs each test once for each preset, on a machine newly created in its own temporary folder. The
// two helpers look into that machine's registry.
class PresetTest : public ::testing::TestWithParam<PresetCase> {
 protected:
  // A failed creation is recorded by the helper but does not stop the test, which is why each test
  // body asserts the machine before using it.
  void SetUp() override { machine_ = createMachine(dir_.path() / "m", GetParam().preset); }
  // A missing key and a missing value both give nullopt. Compared with an expected text that
  // counts as unequal, so a lookup that finds nothing fails the check without a separate test for
  // presence.
  std::optional<std::string> stringValue(winsys::HKEY root, const std::string& key, const std::string& name) {
    winsys::HKEY raw = 0;
    if (machine_->registry().openKey(root, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS)
      return std::nullopt;
    winsys::RegKey handle(machine_->registry(), raw);
    winsys::RegValue value;
    if (machine_->registry().queryValue(handle.get(), name, &value) != winsys::ERROR_SUCCESS)
      return std::nullopt;
    return winsys::regValueAsString(value);
  }
  bool keyExists(winsys::HKEY root, const std::string& key) {
    winsys::HKEY raw = 0;
    if (machine_->registry().openKey(root, key, winsys::KEY_READ, &raw) != winsys::ERROR_SUCCESS) return false;
    // A key that was opened has to be closed again, even though just its existence was asked for.
    machine_->registry().closeKey(raw);
    return true;
  }
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
};

TEST_P(PresetTest, ReportsTheVersionFactsOfItsWindows) {
  const PresetCase& c = GetParam();
  ASSERT_TRUE(machine_);
  EXPECT_EQ(machine_->preset(), c.preset);
  // The name has to lead both ways, from preset to text and from text to the same preset.
  EXPECT_EQ(winsys::osPresetName(c.preset), c.name);
  EXPECT_EQ(winsys::parseOsPreset(c.name), c.preset);
  const winsys::OsVersion v = machine_->osVersion();
  EXPECT_EQ(v.major, c.major);
  EXPECT_EQ(v.minor, c.minor);
  EXPECT_EQ(v.platformId, c.platformId);
  EXPECT_EQ(v.csdVersion, c.csd);
  EXPECT_EQ(v.buildNumber, c.buildField);
  // Holds for both layouts: 0x040A08AE & 0xFFFF is 0x08AE, which is 2222, and an NT build such as
  // 2195 fits in the low word and passes unchanged.
  EXPECT_EQ(v.buildNumber & 0xFFFF, c.build) << "the low word carries the build";
  EXPECT_EQ(machine_->isNtFamily(), c.platformId == 2);
}

TEST_P(PresetTest, VersionFactsSurviveReopening) {
  const PresetCase& c = GetParam();
  ASSERT_TRUE(machine_);
  std::string error;
  // Opening takes no preset or options, so everything checked below has to come from what creation
  // wrote to disk.
  auto reopened = winsys::Machine::open(dir_.path() / "m", &error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_EQ(reopened->osVersion().buildNumber, c.buildField);
  // The win98se text " A " is the case that matters here: trimmed on the way through the file, it
  // would come back as "A".
  EXPECT_EQ(reopened->osVersion().csdVersion, c.csd) << "blanks around the CSD text are kept";
  EXPECT_EQ(reopened->computerName(), "TESTBOX");
  EXPECT_EQ(reopened->userName(), "tester");
  // The helper sets a user name but no owner, so this also shows that the owner falls back to the
  // user.
  EXPECT_EQ(reopened->registeredOwner(), "tester");
  EXPECT_EQ(reopened->registeredOrganization(), "Test Org");
}

TEST_P(PresetTest, LaysOutTheDirectoriesOfItsWindows) {
  const PresetCase& c = GetParam();
  ASSERT_TRUE(machine_);
  EXPECT_EQ(machine_->windowsDirectory(), c.windowsDir);
  EXPECT_EQ(machine_->systemDirectory(), c.systemDir);
  EXPECT_EQ(machine_->tempDirectory(), c.tempDir);
  // Reported directories have to exist as well. The temporary one comes with its final separator,
  // which must not keep the path from resolving to a folder.
  for (const std::string& dir : {std::string(c.windowsDir), std::string(c.systemDir), std::string(c.tempDir),
                                std::string("C:\\Program Files"), std::string("C:\\Program Files\\Common Files")}) {
    auto host = machine_->hostPath(dir);
    ASSERT_TRUE(host) << dir;
    EXPECT_TRUE(std::filesystem::is_directory(*host)) << dir << " -> " << host->string();
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "m" / "state"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path() / "m" / "registry.db"));
}

TEST_P(PresetTest, ResolvesAllThirtySpecialFolders) {
  const PresetCase& c = GetParam();
  ASSERT_TRUE(machine_);
  // Each folder is checked twice: the Windows path against the table, and then that path taken
  // through the drive table to a folder on the host. A right name with no folder behind it would
  // still fail.
  for (const auto& [csidl, expected] : *c.folders) {
    auto path = machine_->specialFolder(csidl);
    ASSERT_TRUE(path) << "CSIDL " << csidl;
    EXPECT_EQ(*path, expected) << "CSIDL " << csidl;
    auto host = machine_->hostPath(*path);
    ASSERT_TRUE(host);
    EXPECT_TRUE(std::filesystem::is_directory(*host)) << "CSIDL " << csidl << " folder is missing: " << *host;
  }
  for (int csidl : kVirtualIds) EXPECT_FALSE(machine_->specialFolder(csidl)) << "CSIDL " << csidl;
  // Guards the tables rather than the machine: 24 folders with a path and 6 without make 30. A row
  // lost from a table would otherwise just mean one check fewer.
  EXPECT_EQ(c.folders->size() + std::size(kVirtualIds), 30u);
  // Between 0 and 34 the numbers 12 to 15 and 28 are not in use, which leaves the 30 counted
  // above. The others lie outside that range, one of them negative. They give no folder, just as
  // the virtual ones do.
  for (int unknown : {12, 13, 14, 15, 28, 35, 36, -1, 1000})
    EXPECT_FALSE(machine_->specialFolder(unknown)) << "CSIDL " << unknown;
}

TEST_P(PresetTest, RegistersTheFoldersAsTheShellDoes) {
  const PresetCase& c = GetParam();
  ASSERT_TRUE(machine_);
  // Two keys describe the same folders. "Shell Folders" holds finished paths, while "User Shell
  // Folders" may hold them with variables such as %USERPROFILE%, as the checks for Windows 2000
  // show.
  const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::string user = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // The registry names its entries by text where the table uses numbers: "Desktop" is 16 and
  // "Personal" is 5, while 25 and 23 are the common desktop and programs, kept under the local
  // machine instead of the user.
  EXPECT_EQ(stringValue(winsys::HKEY_CURRENT_USER, shell, "Desktop"), c.folders->at(16));
  EXPECT_EQ(stringValue(winsys::HKEY_CURRENT_USER, shell, "Personal"), c.folders->at(5));
  EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, shell, "Common Desktop"), c.folders->at(25));
  EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, shell, "Common Programs"), c.folders->at(23));
  if (c.preset == OsPreset::W2k) {
    EXPECT_EQ(stringValue(winsys::HKEY_CURRENT_USER, user, "Desktop"), "%USERPROFILE%\\Desktop");
    EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, user, "Common Desktop"), "%ALLUSERSPROFILE%\\Desktop");
  }
  // A folder moved through "User Shell Folders" is found there.
  winsys::HKEY raw = 0;
  // Full access is asked for because a value is written below; the helpers above open keys just
  // for reading.
  ASSERT_EQ(machine_->registry().openKey(winsys::HKEY_CURRENT_USER, user, winsys::KEY_ALL_ACCESS, &raw),
            winsys::ERROR_SUCCESS);
  winsys::RegKey key(machine_->registry(), raw);
  ASSERT_EQ(machine_->registry().setValue(key.get(), "Personal", winsys::REG_SZ, winsys::regString("D:\\Docs")),
            winsys::ERROR_SUCCESS);
  // The moved folder takes effect at once, without reopening the machine. Nothing here creates
  // D:\Docs, so the path is returned as registered, whether or not the folder exists.
  EXPECT_EQ(machine_->specialFolder(5), "D:\\Docs");
}

TEST_P(PresetTest, SeedsWhatProgramsReadFromTheRegistry) {
  const PresetCase& c = GetParam();
  ASSERT_TRUE(machine_);
  const std::string userInfo = "SOFTWARE\\MICROSOFT\\MS SETUP (ACME)\\User Info";
  // The same entries are expected under both roots, so a program finds them whether it asks for
  // the machine or for the user.
  for (auto root : {winsys::HKEY_LOCAL_MACHINE, winsys::HKEY_CURRENT_USER}) {
    EXPECT_EQ(stringValue(root, userInfo, "DefName"), "tester");
    EXPECT_EQ(stringValue(root, userInfo, "DefCompany"), "Test Org");
    for (const char* run : {"Run", "RunOnce", "RunServices"})
      EXPECT_TRUE(keyExists(root, std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\") + run)) << run;
  }
  const bool nt = c.platformId == 2;
  // The two families keep their version facts under different keys, and the value names checked
  // below differ as well.
  const std::string versionKey =
      nt ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion" : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, versionKey, "RegisteredOwner"), "tester");
  EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, versionKey, "RegisteredOrganization"), "Test Org");
  if (nt) {
    // The build is stored as decimal text, "2195" for w2k, not as a number.
    EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, versionKey, "CurrentBuildNumber"), std::to_string(c.build));
    EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, versionKey, "CSDVersion"), c.csd);
  } else {
    EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, versionKey, "SubVersionNumber"), c.csd);
    // The minor version is padded to two digits: 4, 0 and 950 give "4.00.950", while 4, 10 and
    // 1998 give "4.10.1998".
    std::string number = std::to_string(c.major) + (c.minor < 10 ? ".0" : ".") + std::to_string(c.minor) +
                         "." + std::to_string(c.build);
    EXPECT_EQ(stringValue(winsys::HKEY_LOCAL_MACHINE, versionKey, "VersionNumber"), number);
  }
  EXPECT_EQ(keyExists(winsys::HKEY_LOCAL_MACHINE, "Enum\\PCI"), !nt) << "Enum\\PCI is the 95 family's";
}

// The preset's name becomes the end of the test's name, so a failure shows which Windows it
// concerns. GoogleTest wants these names unique and free of blanks and punctuation, which a new
// preset's name has to respect.
INSTANTIATE_TEST_SUITE_P(AllPresets, PresetTest, ::testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresetNames, UnknownNamesAreRefusedAndCaseIsIgnored) {
  EXPECT_EQ(winsys::parseOsPreset("W2K"), OsPreset::W2k);
  EXPECT_EQ(winsys::parseOsPreset("Win98SE"), OsPreset::Win98Se);
  EXPECT_FALSE(winsys::parseOsPreset("winxp"));
  EXPECT_FALSE(winsys::parseOsPreset(""));
  // A name has to match as a whole; the beginning shared by several presets does not select one of
  // them.
  EXPECT_FALSE(winsys::parseOsPreset("win9"));
}

}  // namespace
