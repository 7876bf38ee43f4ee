// TKel_API on real machines of each preset: operating-system version texts,
// names, directories, drives, registered owner, folders, times, memory and
// processor figures.
#include <ctime>

#include "kel_api_fixture.h"
#include "winsys/registry.h"

namespace {

using namespace kelapi_test;
using tarvex::TKel_API;
using tarvex::TRootID;
using winsys::OsPreset;

// --- OSVersion per preset ------------------------------------------------------

struct OsCase {
  // One row gives a preset and what TKel_API must report on it: the full text first, then the same
  // facts as separate strings.
  OsPreset preset;
  const char* text;
  const char* name;
  const char* major;
  const char* minor;
  // For the 95 family this is the whole packed field, not the plain build: 67109814 is 0x040003B6,
  // and its low word 0x3B6 is 950.
  const char* build;
  const char* csd;
  // A string like the other figures: "2" for the NT rows and "1" for the 95 family rows.
  const char* platform;
};

class OsVersionPerPreset : public ::testing::TestWithParam<OsCase> {};

TEST_P(OsVersionPerPreset, TextAndStoredProperties) {
  const OsCase& c = GetParam();
  // The preset has to be in the options before the machine is made, since the API reads its
  // version from that machine.
  winsys::InitOptions options;
  options.os = c.preset;
  auto machine = makeMachine(options);
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  // OSVersion() runs before the other getters because it also refreshes stored properties; the
  // registered owner tests below depend on that same side effect.
  EXPECT_EQ(api.OSVersion(), c.text);
  EXPECT_EQ(api.OSName(), c.name);
  EXPECT_EQ(api.MajorVersion(), c.major);
  EXPECT_EQ(api.MinorVersion(), c.minor);
  EXPECT_EQ(api.BuildNumber(), c.build);
  // The service-pack text is kept with its spaces: " A " on Win98Se gives two spaces after the
  // colon and one before the bracket in the full text.
  EXPECT_EQ(api.CSDVersion(), c.csd);
  EXPECT_EQ(api.PlatformID(), c.platform);
  // On the 95 family the low word of the build field is the build itself.
  EXPECT_EQ(std::stoul(api.BuildNumber()) & 0xFFFF, machine->osVersion().buildNumber & 0xFFFF);
}

// The 95 family's build field carries major and minor in its high word
// (4.0.950 is 0x040003B6).
INSTANTIATE_TEST_SUITE_P(
    Presets, OsVersionPerPreset,
    ::testing::Values(
        OsCase{OsPreset::Nt4, "NT4 Version 4.0 (Build 1381: Service Pack 6)", "NT4", "4", "0", "1381",
               "Service Pack 6", "2"},
        OsCase{OsPreset::W2k, "NT5 Version 5.0 (Build 2195: Service Pack 4)", "NT5", "5", "0", "2195",
               "Service Pack 4", "2"},
        OsCase{OsPreset::Win95, "Win95 Version 4.0 (Build 67109814: )", "Win95", "4", "0", "67109814", "", "1"},
        OsCase{OsPreset::Win95Osr2, "Win95 Version 4.0 (Build 67109975: B)", "Win95", "4", "0", "67109975", "B",
               "1"},
        OsCase{OsPreset::Win98, "Win98 Version 4.10 (Build 67766222: )", "Win98", "4", "10", "67766222", "", "1"},
        OsCase{OsPreset::Win98Se, "Win98 Version 4.10 (Build 67766446:  A )", "Win98", "4", "10", "67766446",
               " A ", "1"}),
    [](const auto& info) { return std::string(winsys::osPresetName(info.param.preset)); });

// Version records no preset gives: Win32s, other platforms, Windows Me's
// 4.90, a long service-pack text.
struct RecordCase {
  // Filled by position in the cases below: major, minor, build, platform number, service-pack
  // text.
  winsys::OsVersion version;
  std::string text;
  std::string name;
};

class OsVersionRecord : public ::testing::TestWithParam<RecordCase> {};

// Calls describeOsVersion directly, so these records need no machine.
TEST_P(OsVersionRecord, Described) {
  const auto texts = tarvex::describeOsVersion(GetParam().version);
  EXPECT_EQ(texts.text, GetParam().text);
  EXPECT_EQ(texts.osName, GetParam().name);
  EXPECT_EQ(texts.platformId, std::to_string(GetParam().version.platformId));
}

// Platform 0 gives Win32s, 1 gives Win95 or Win98, and 2 gives NT plus the major number. Any other
// number, such as 3, leaves the name empty, and the text then starts with a space. On platform 1,
// version 5.0 reads Win95 just as 4.0 does, while 4.10 and 4.90 read Win98. Builds print unsigned,
// so 0x80000000 is 2147483648, and a service-pack text of 130 characters is cut to 128.
INSTANTIATE_TEST_SUITE_P(
    Records, OsVersionRecord,
    ::testing::Values(RecordCase{{1, 30, 0x80000000u, 0, ""}, "Win32s Version 1.30 (Build 2147483648: )", "Win32s"},
                      RecordCase{{4, 90, 0x045A0BB8u, 1, " "}, "Win98 Version 4.90 (Build 73010104:  )", "Win98"},
                      RecordCase{{5, 0, 100, 1, ""}, "Win95 Version 5.0 (Build 100: )", "Win95"},
                      RecordCase{{10, 0, 19045, 2, ""}, "NT10 Version 10.0 (Build 19045: )", "NT10"},
                      RecordCase{{6, 0, 1, 3, "x"}, " Version 6.0 (Build 1: x)", ""},
                      RecordCase{{5, 0, 2195, 2, std::string(130, 'S')},
                                 "NT5 Version 5.0 (Build 2195: " + std::string(128, 'S') + ")", "NT5"}));

// --- registered owner ----------------------------------------------------------

void setString(winsys::Registry& registry, std::string_view key, std::string_view name, std::string_view value) {
  // A failed ASSERT leaves only this helper; the calling test carries on and then fails on its own
  // checks.
  winsys::HKEY raw = 0;
  // Must also succeed when the key exists already, because a test may call the helper twice on the
  // same key.
  ASSERT_EQ(registry.createKey(winsys::HKEY_CURRENT_USER, key, 0, winsys::KEY_ALL_ACCESS, &raw), 0u);
  winsys::RegKey handle(registry, raw);
  ASSERT_EQ(registry.setValue(handle.get(), name, winsys::REG_SZ, winsys::regString(value)), 0u);
}

// Spelled in a different case from the path below. Registry key names ignore case, so this is the
// parent of that User Info key.
constexpr const char* kSetupKey = "SOFTWARE\\MICROSOFT\\MS SETUP (ACME)";
constexpr const char* kUserInfoKey = "SOFTWARE\\Microsoft\\MS Setup (ACME)\\User Info";

TEST(RegisteredOwner, ReadFromUserInfoKey) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  setString(machine->registry(), kUserInfoKey, "DefName", "Ada Example");
  // Registry value names ignore case too, so the lower-case spelling is as good as DefCompany.
  setString(machine->registry(), kUserInfoKey, "defcompany", "Example Networks");
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  // Called for its side effect, so the result is dropped: it reads the owner from the registry
  // into RegUserName and RegCompanyName.
  api.OSVersion();
  EXPECT_EQ(api.RegUserName(), "Ada Example");
  EXPECT_EQ(api.RegCompanyName(), "Example Networks");
}

TEST(RegisteredOwner, FreshMachineGivesItsSeededOwner) {
  winsys::InitOptions options;
  // Only the organization is chosen here. The owner keeps the machine's default, which is why both
  // expectations ask the machine instead of naming a text.
  options.registeredOrganization = "Seed Org";
  auto machine = makeMachine(options);
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  api.OSVersion();
  EXPECT_EQ(api.RegUserName(), machine->registeredOwner());
  EXPECT_EQ(api.RegCompanyName(), machine->registeredOrganization());
}

TEST(RegisteredOwner, MissingKeyIsCreatedAndValuesReadEmpty) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  auto& registry = machine->registry();
  // Removes the setup key together with its User Info subkey, so any seeded owner stored there
  // goes too.
  ASSERT_EQ(registry.deleteTree(winsys::HKEY_CURRENT_USER, kSetupKey), 0u);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  // A machine made without options reports the Windows 2000 preset's text, and the missing owner
  // key does not disturb it.
  EXPECT_EQ(api.OSVersion(), "NT5 Version 5.0 (Build 2195: Service Pack 4)");
  EXPECT_EQ(api.RegUserName(), "");
  EXPECT_EQ(api.RegCompanyName(), "");
  winsys::HKEY raw = 0;
  // OSVersion() has put the deleted key back. Only the setup key is checked here, not the User
  // Info key below it.
  EXPECT_EQ(registry.openKey(winsys::HKEY_CURRENT_USER, kSetupKey, winsys::KEY_READ, &raw), 0u);
  winsys::RegKey reopened(registry, raw);
}

TEST(RegisteredOwner, ValueOfAnotherTypeReadsEmptyAndEarlierValuesAreReplaced) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  // Written after the API object was built, so "First" can only come from the OSVersion() call
  // that follows, not from construction.
  setString(machine->registry(), kUserInfoKey, "DefName", "First");
  api.OSVersion();
  EXPECT_EQ(api.RegUserName(), "First");
  winsys::HKEY raw = 0;
  auto& registry = machine->registry();
  ASSERT_EQ(registry.openKey(winsys::HKEY_CURRENT_USER, kUserInfoKey, winsys::KEY_ALL_ACCESS, &raw), 0u);
  winsys::RegKey key(registry, raw);
  // The value still exists but is now a number. The next OSVersion() must neither convert the 7 to
  // text nor keep "First".
  ASSERT_EQ(registry.setValue(key.get(), "DefName", winsys::REG_DWORD, winsys::regDword(7)), 0u);
  api.OSVersion();
  EXPECT_EQ(api.RegUserName(), "");
}

// --- names -----------------------------------------------------------------------

struct NameCase {
  // Each input is paired with the text expected back; an empty expectation means the name was over
  // the limit.
  const char* user;
  const char* expectedUser;
  const char* computer;
  const char* expectedComputer;
};

class NameLimits : public ::testing::TestWithParam<NameCase> {};

// A name over the limit is not cut short, it reads as empty.
TEST_P(NameLimits, LongerNamesReadEmpty) {
  winsys::InitOptions options;
  options.userName = GetParam().user;
  options.computerName = GetParam().computer;
  auto machine = makeMachine(options);
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  EXPECT_EQ(api.UserName(), GetParam().expectedUser);
  EXPECT_EQ(api.ComputerName(), GetParam().expectedComputer);
}

// The second row is the longest that passes: 20 characters for the user and 15 for the computer.
// The third goes over with 25 and 16, and both read empty.
INSTANTIATE_TEST_SUITE_P(
    Names, NameLimits,
    ::testing::Values(NameCase{"ada", "ada", "PC1", "PC1"},
                      NameCase{"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
                      NameCase{"abcdefghijklmnopqrstuvwxy", "", "ABCDEFGHIJKLMNOP", ""}));

// --- directories and drives ----------------------------------------------------------

TEST(Directories, ComeFromTheMachineAndTempPathLosesItsBackslash) {
  winsys::InitOptions options;
  options.os = OsPreset::Nt4;
  auto machine = makeMachine(options);
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  EXPECT_EQ(api.WindowsDirectory(), "C:\\WINNT");
  EXPECT_EQ(api.SystemDirectory(), "C:\\WINNT\\system32");
  // Pins the precondition: the machine's own text ends in a backslash, so the next check really
  // shows the API removing it.
  EXPECT_EQ(machine->tempDirectory(), "C:\\TEMP\\");
  EXPECT_EQ(api.TempPath(), "C:\\TEMP");
  EXPECT_EQ(api.CurrentDirectory(), machine->currentDirectory());
}

TEST(Directories, CurrentDirectoryFromEnvironmentAndLengthLimit) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  std::string current = "C:\\WORK";
  tarvex::KelApiEnvironment env;
  // Captures by reference, so later changes to current are seen by the same API object, and
  // current must outlive the calls.
  env.currentDirectory = [&] { return current; };
  // With this hook set, the directory comes from the environment; without it, as in the test
  // above, it comes from the machine.
  TKel_API api(*machine, ui, ownProgram(), env);
  EXPECT_EQ(api.CurrentDirectory(), "C:\\WORK");
  current = "C:\\" + std::string(257, 'x');  // 260 characters
  EXPECT_EQ(api.CurrentDirectory(), current);
  // Now 261 characters, one over the limit: the result is empty, not the first 260.
  current += 'y';
  EXPECT_EQ(api.CurrentDirectory(), "");
}

TEST(Drives, LettersInOrderAndTypes) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  const auto folder = machine->dir() / "floppy";
  std::filesystem::create_directories(folder);
  for (const auto& drive : machine->drives()) {
    // C stays for the moment because its host path is reused for E below.
    if (drive.letter != 'C') {
      ASSERT_EQ(machine->removeDrive(drive.letter), 0u);
    }
  }
  // Drives are added in the order E, D, A so that the expected "ADE" proves sorting by letter and
  // not by insertion.
  ASSERT_EQ(machine->setDrive({'E', winsys::DriveType::Fixed, machine->drive('C')->hostPath}), 0u);
  ASSERT_EQ(machine->setDrive({'D', winsys::DriveType::CdRom, {}}), 0u);
  ASSERT_EQ(machine->setDrive({'A', winsys::DriveType::Removable, folder}), 0u);
  // Has to come after E was set up, since that step reads C's host path.
  ASSERT_EQ(machine->removeDrive('C'), 0u);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  EXPECT_EQ(api.LogicalDrives(), "ADE");
  // The numbers are the Windows drive types: 2 removable, 3 fixed, 5 CD-ROM, and 1 for no such
  // root. Letters match in either case. The removed C, the unused Z and characters that are not
  // letters all give 1.
  struct {
    char letter;
    std::uint32_t type;
  } expected[] = {{'A', 2}, {'a', 2}, {'D', 5}, {'e', 3}, {'C', 1}, {'Z', 1}, {'1', 1}, {'\\', 1}};
  for (const auto& e : expected) EXPECT_EQ(api.DriveType(e.letter), e.type) << e.letter;
}

// --- special folders ------------------------------------------------------------------

TEST(Folders, EveryRootReadsTheMachineFolderWithoutShowingAnything) {
  winsys::InitOptions options;
  options.os = OsPreset::Win98;
  auto machine = makeMachine(options);
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  // Counts the folders that have a path. Without it the loop would pass even if the machine and
  // the API both gave nothing for every root.
  int withPath = 0;
  for (const auto& entry : tarvex::kRootIds) {
    // Setting the root is what looks up the folder; Path() then returns the result.
    api.setRoot(entry.id);
    EXPECT_EQ(api.Root(), entry.id);
    EXPECT_EQ(api.Path(), machine->specialFolder(entry.csidl).value_or("")) << entry.name;
    if (!api.Path().empty()) ++withPath;
  }
  // ShowBox was never switched on, so no root may have opened the browser.
  EXPECT_EQ(ui.browses, 0);
  EXPECT_GT(withPath, 10);
  api.setRoot(TRootID::idControlPanel);
  EXPECT_EQ(api.Path(), "");  // a virtual folder
  api.setRoot(TRootID::idDesktopDirectory);
  EXPECT_FALSE(api.Path().empty());
}

TEST(Folders, ShowBoxAsksTheUserRootedAtTheFolder) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  // ShowBox, title, options and the prepared answer all have to be in place before setRoot(),
  // because that call opens the browser.
  api.setShowBox(true);
  api.setTitle("Where shall the drivers go?");
  api.setOptions(tarvex::bfDirectoriesOnly | tarvex::bfAncestors);
  ui.answer = "C:\\Drivers";
  api.setRoot(TRootID::idPersonal);
  EXPECT_EQ(api.Path(), "C:\\Drivers");
  EXPECT_EQ(ui.browses, 1);
  EXPECT_EQ(ui.lastTitle, "Where shall the drivers go?");
  // 5 is the folder number of idPersonal. The "?" makes the test fail if the machine has no such
  // folder, where an empty default could match an empty root.
  EXPECT_EQ(ui.lastRoot, machine->specialFolder(5).value_or("?"));
  // The two options arrive joined as one number, 1 | 8 = 9.
  EXPECT_EQ(ui.lastFlags, 9u);
  ui.answer.reset();  // cancelled
  // Cancelling clears the path; the earlier "C:\Drivers" must not survive.
  api.setRoot(TRootID::idDrives);
  EXPECT_EQ(api.Path(), "");
  EXPECT_EQ(ui.lastRoot, "");  // My Computer has no file-system path
}

// The browser speaks UTF-8, the component the machine's code page (1252).
TEST(Folders, BrowserTextCrossesToUtf8AndBack) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  TKel_API api(*machine, ui, ownProgram());
  api.setShowBox(true);
  // The accented letter is the single byte E9 in code page 1252 and the two bytes C3 A9 in UTF-8.
  // The title is converted on the way out and the answer on the way back.
  api.setTitle("Dossier du pilote r\xE9seau");
  ui.answer = "C:\\Pilotes r\xC3\xA9seau";
  api.setRoot(TRootID::idPersonal);
  EXPECT_EQ(ui.lastTitle, "Dossier du pilote r\xC3\xA9seau");
  EXPECT_EQ(api.Path(), "C:\\Pilotes r\xE9seau");
  // A folder the code page cannot name is no choice.
  ui.answer = "C:\\\xD0\x94";
  // The root is the same as before, yet the browser is asked again, and the path from the earlier
  // answer is dropped.
  api.setRoot(TRootID::idPersonal);
  EXPECT_EQ(api.Path(), "");
}

TEST(Folders, RootIdsCarryTheirSystemFolderValues) {
  // The loop below ties each entry's position to its enum value, so a new root has to be added at
  // the same place in both.
  ASSERT_EQ(tarvex::kRootIds.size(), 30u);
  for (std::size_t i = 0; i < tarvex::kRootIds.size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(tarvex::kRootIds[i].id), i);
  // Position and system folder number are different things: idDesktopDirectory stands at index 12
  // but has the value 16.
  EXPECT_EQ(tarvex::csidlOf(TRootID::idDesktop), 0);
  EXPECT_EQ(tarvex::csidlOf(TRootID::idStartMenu), 11);
  EXPECT_EQ(tarvex::csidlOf(TRootID::idDesktopDirectory), 16);
  EXPECT_EQ(tarvex::csidlOf(TRootID::idPrintHood), 27);
  EXPECT_EQ(tarvex::csidlOf(TRootID::idALTSTARTUP), 29);
  EXPECT_EQ(tarvex::csidlOf(TRootID::idHISTORY), 34);
  EXPECT_EQ(tarvex::kRootIds[12].name, "idDesktopDirectory");
}

// --- times --------------------------------------------------------------------------------

TEST(Times, SystemTimeIsUtcAndLocalTimeIsLocal) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  tarvex::KelApiEnvironment env;
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so 11 is December.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 15;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  // timegm reads the fields as UTC; mktime would apply the host's time zone and shift the expected
  // SystemTime().
  const std::time_t t = timegm(&when);
  // Holds the clock still by capturing t by value, which makes the exact second predictable.
  env.clock = [t] { return std::chrono::system_clock::from_time_t(t); };
  TKel_API api(*machine, ui, ownProgram(), env);
  EXPECT_EQ(api.SystemTime(), "12/15/2026 14:05:09");
  std::tm local{};
  // The expected local time is worked out with the host's own zone, so the test does not depend on
  // where it runs.
  localtime_r(&t, &local);
  EXPECT_EQ(api.LocalTime(), tarvex::dateTimeText(local));
}

// --- memory and processors -------------------------------------------------------------------

constexpr std::uint64_t GB = 1024ull * 1024 * 1024;

TEST(Memory, FiguresWrapInto32BitSignedIntegers) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  auto host = std::make_shared<FakeHostInfo>();
  // In order: load, total and available physical memory, page file, then virtual memory, each pair
  // with the total first.
  host->memory = {42, 3 * GB, GB, 16 * GB, 2 * GB, 0x7FFE0000, 0x40000000};
  tarvex::KelApiEnvironment env;
  env.hostInfo = host;
  TKel_API api(*machine, ui, ownProgram(), env);
  EXPECT_EQ(api.dwMemoryLoad(), 42);
  // 3221225472 does not fit a signed 32-bit integer and comes out 4294967296 lower.
  EXPECT_EQ(api.dwTotalPhys(), -1073741824);  // 3 GB
  EXPECT_EQ(api.dwAvailPhys(), 1073741824);   // 1 GB
  // A figure beyond 32 bits becomes 0xFFFFFFFF, which is -1 when signed. Plain wrapping would turn
  // 16 GB into 0.
  EXPECT_EQ(api.dwTotalPageFile(), -1);       // 16 GB: the overflow mark
  EXPECT_EQ(api.dwAvailPageFile(), INT32_MIN);  // exactly 2 GB
  EXPECT_EQ(api.dwTotalVirtual(), 0x7FFE0000);
  EXPECT_EQ(api.dwAvailVirtual(), 0x40000000);
  // Also shows that construction reads no memory status and that nothing is cached between
  // properties.
  EXPECT_EQ(host->memoryReads, 7);  // one memory-status read per property
}

TEST(Processors, FiguresInTheirWidths) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  auto host = std::make_shared<FakeHostInfo>();
  host->system.processorArchitecture = 0;
  host->system.processorLevel = 6;
  // The largest 16-bit value must come back as 65535, not as -1, so it is widened without a sign.
  host->system.processorRevision = 0xFFFF;
  host->system.pageSize = 4096;
  // All 32 bits set: the mask fills the signed result completely and therefore reads -1 below.
  host->system.activeProcessorMask = 0xFFFFFFFFu;
  host->system.numberOfProcessors = 32;
  host->system.processorType = 586;
  host->system.allocationGranularity = 65536;
  tarvex::KelApiEnvironment env;
  env.hostInfo = host;
  TKel_API api(*machine, ui, ownProgram(), env);
  EXPECT_EQ(api.ProcessorArchitecture(), 0);
  EXPECT_EQ(api.ProcessorLevel(), 6);
  EXPECT_EQ(api.ProcessorRevision(), 65535);
  EXPECT_EQ(api.PageSize(), 4096);
  EXPECT_EQ(api.ActiveProcessorMask(), -1);
  EXPECT_EQ(api.NumberOfProcessors(), 32);
  EXPECT_EQ(api.ProcessorType(), 586);
  EXPECT_EQ(api.AllocationGranularity(), 65536);
  // One system read for each of the eight properties, again without caching.
  EXPECT_EQ(host->systemReads, 8);
}

TEST(Processors, RealHostGivesSaneFigures) {
  auto machine = makeMachine();
  ASSERT_TRUE(machine);
  RecordingUi ui;
  // No environment is passed, so the figures come from the real host and only ranges can be
  // checked.
  TKel_API api(*machine, ui, ownProgram());
  EXPECT_GE(api.NumberOfProcessors(), 1);
  EXPECT_LE(api.NumberOfProcessors(), 32);
  EXPECT_GT(api.PageSize(), 0);
  // Tested for not being zero instead of being positive, because a host with 2 GB or more can give
  // a negative figure.
  EXPECT_NE(api.dwTotalPhys(), 0);
  EXPECT_GE(api.dwMemoryLoad(), 0);
  EXPECT_LE(api.dwMemoryLoad(), 100);
}

}  // namespace
