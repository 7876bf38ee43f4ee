// BOARD_EXISTS, BOARD_INFO and REMOVEPCIBOARD on machines of both families
// with described boards: the presence tests, the identifier rules and their
// messages, the configuration header in the PCI_ variables, the driver's
// load and the failures to load it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "winsys/devices.h"
#include "winsys/registry.h"
#include "winsys/services.h"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;

// Runs short scripts with the board commands on test machines and checks what they leave behind:
// script variables, ErrorFlag, message boxes, the log and the registry. The family tests repeat
// for four systems, and their SetUp picks the system and describes the same three boards each
// time. The later tests use the base fixture directly, for the driver's service and for removing
// boards from the registry. A fatal error is recorded as caption, bar and text, which is why the
// expected messages are built on this prefix.
const std::string kFatal = "Tarvex|FATAL ERROR ";

struct FamilyCase {
  const char* name;
  winsys::OsPreset os;
};

class BoardFamilyTest : public BoardScriptTest, public ::testing::WithParamInterface<FamilyCase> {
 protected:
  void SetUp() override {
    BoardScriptTest::SetUp();
    // Skipping the call for W2k relies on the base fixture starting out as that system.
    if (GetParam().os != winsys::OsPreset::W2k) useOs(GetParam().os);
    // The order of these three calls is the order of Board0 to Board2 in the debug trace. The
    // first board gets a patterned header so that its fields can be told apart byte by byte.
    describeBoard(patternedHeader(0x1A2B, 0x3C4D));
    describeBoard(0x1A2B, 0x0001);
    describeBoard(0x8086, 0x100E);
  }
};

INSTANTIATE_TEST_SUITE_P(Families, BoardFamilyTest,
                         ::testing::Values(FamilyCase{"w2k", winsys::OsPreset::W2k},
                                           FamilyCase{"nt4", winsys::OsPreset::Nt4},
                                           FamilyCase{"win98", winsys::OsPreset::Win98},
                                           FamilyCase{"win95", winsys::OsPreset::Win95}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PresenceCase {
  const char* line;
  const char* expected;  // "yes", "no", or the fatal error's text
};

TEST_P(BoardFamilyTest, PresenceAndIdentifierRules) {
  // The rules apply in this order: the number of values, then the vendor's length, then the
  // device's, then the hex digits. An identifier must have exactly eight characters, so VEN_1A2B0
  // with nine fails. With both lengths wrong the vendor is reported. A bad digit, a blank
  // included, gives the command's own name as the message.
  const PresenceCase cases[] = {
      {"BOARD_EXISTS,VEN_1A2B", "yes"},
      {"BOARD_EXISTS,VEN_1A2B,DEV_3C4D", "yes"},
      {"BOARD_EXISTS,VEN_1A2B,DEV_0001", "yes"},
      {"BOARD_EXISTS,ven_1a2b,dev_3c4d", "yes"},
      // Only the last four characters are read.
      {"BOARD_EXISTS,XYZ:8086,????100e", "yes"},
      {"BOARD_EXISTS,VEN_1A2B,DEV_FFFF", "no"},
      {"BOARD_EXISTS,VEN_FFFF", "no"},
      {"BOARD_EXISTS,VEN_3C4D", "no"},
      // The empty entries of the list are no board of vendor 0.
      {"BOARD_EXISTS,VEN_0000", "no"},
      {"BOARD_EXISTS,VEN_0000,DEV_0000", "no"},
      {"BOARD_EXISTS", "Invalid PCI Board values"},
      {"BOARD_EXISTS,VEN_1A2B,DEV_3C4D,SUB_0000", "Invalid PCI Board values"},
      {"BOARD_EXISTS,VEN1A2B", "Invalid VENDOR value"},
      {"BOARD_EXISTS,VEN_1A2B0", "Invalid VENDOR value"},
      {"BOARD_EXISTS,VEN_1A2B,DEV_12", "Invalid DEVICE value"},
      {"BOARD_EXISTS,VEN1A2B,DEV_12", "Invalid VENDOR value"},
      {"BOARD_EXISTS,VEN_XY2B", "BOARD_EXISTS"},
      {"BOARD_EXISTS,VEN_1A2B,DEV_3C4G", "BOARD_EXISTS"},
      {"BOARD_EXISTS,VEN_ 1A2,DEV_3C4D", "BOARD_EXISTS"},
      {"BOARD_INFO,VEN_1A2B,DEV_3C4D", "yes"},
      {"BOARD_INFO,VEN_1A2B,DEV_7777", "no"},
      {"BOARD_INFO,VEN_1A2B", "Invalid PCI Board values"},
      {"BOARD_INFO,VEN_1A2B,DEV_3C4D,X", "Invalid PCI Board values"},
      {"BOARD_INFO,VEN_1A2,DEV_3C4D", "Invalid VENDOR value"},
      {"BOARD_INFO,VEN_1A2B,DEV_3C4", "Invalid DEVICE value"},
      {"BOARD_INFO,VEN_1A2B,DEV_3C4Z", "BOARD_INFO"},
  };
  for (const PresenceCase& c : cases) {
    const std::string result = boardTest(c.line);
    // Any expectation other than yes or no is the text of a fatal error and gets the prefix.
    const std::string expected =
        std::string(c.expected) == "yes" || std::string(c.expected) == "no" ? c.expected : kFatal + c.expected;
    EXPECT_EQ(result, expected) << c.line;
  }
}

TEST_P(BoardFamilyTest, BoardInfoFillsTheVariablesByteForByte) {
  const ConfigHeader header = patternedHeader(0x1A2B, 0x3C4D);
  // ONERROR jumps to NO when the command before it has set the error flag, so R tells whether the
  // board was found. EXIT keeps the good path from running on into the label.
  ScriptRun r = run("BOARD_INFO,VEN_1A2B,DEV_3C4D\nONERROR,NO\n#R,yes\nEXIT\n:NO\n#R,no\n");
  ASSERT_EQ(r.var("R"), "yes") << ::testing::PrintToString(r.log());
  // Reads a little-endian field from its highest byte down. Bytes 81 88 8F 96 at offset 16 become
  // 968F8881.
  auto le = [&](std::size_t offset, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | header[offset + i];
    return value;
  };
  auto hex = [](std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return std::string(text);
  };
  struct Expected {
    const char* name;
    std::string value;
  };
  // The offsets are those of a type 0 PCI configuration header. Bytes 52 to 59 have no variable in
  // this table. The header type is expected as 00 and does not follow the byte pattern, which
  // would give 0x73 at offset 14. Grant and latency are single bytes but are written with four
  // digits, hence the fixed 00 in front.
  const Expected expected[] = {
      {"PCI_VendorID", "1A2B"},
      {"PCI_DeviceID", "3C4D"},
      {"PCI_Command", hex(le(4, 2), 4)},
      {"PCI_Status", hex(le(6, 2), 4)},
      {"PCI_RevisionID", hex(header[8], 2)},
      {"PCI_tProgIf", hex(header[9], 2)},
      {"PCI_SubClass", hex(header[10], 2)},
      {"PCI_tBaseClass", hex(header[11], 2)},
      {"PCI_CacheLineSize", hex(header[12], 2)},
      {"PCI_LatencyTimer", hex(header[13], 2)},
      {"PCI_HeaderType", "00"},
      {"PCI_BIST", hex(header[15], 2)},
      {"PCI_BaseAddresses0", hex(le(16, 4), 8)},
      {"PCI_BaseAddresses1", hex(le(20, 4), 8)},
      {"PCI_BaseAddresses2", hex(le(24, 4), 8)},
      {"PCI_BaseAddresses3", hex(le(28, 4), 8)},
      {"PCI_BaseAddresses4", hex(le(32, 4), 8)},
      {"PCI_BaseAddresses5", hex(le(36, 4), 8)},
      {"PCI_CardBusCISPtr", hex(le(40, 4), 8)},
      {"PCI_SubsystemVendorID", hex(le(44, 2), 4)},
      {"PCI_SubsystemID", hex(le(46, 2), 4)},
      {"PCI_ROMBaseAddress", hex(le(48, 4), 8)},
      {"PCI_InterruptLine", hex(header[60], 2)},
      {"PCI_InterruptPin", hex(header[61], 2)},
      {"PCI_MinimumGrant", "00" + hex(header[62], 2)},
      {"PCI_MaximumLatency", "00" + hex(header[63], 2)},
  };
  for (const Expected& e : expected) EXPECT_EQ(r.var(e.name), e.value) << e.name;
  // Two spot values written out, so that the table above cannot share a
  // mistake with the code: bytes 0x11 + 7n.
  EXPECT_EQ(r.var("PCI_BaseAddresses0"), "968F8881");  // bytes 16..19: 81 88 8F 96
  EXPECT_EQ(r.var("PCI_MaximumLatency"), "00CA");      // byte 63: (0x11 + 7 * 63) & 0xFF
}

TEST_P(BoardFamilyTest, MaximumLatencyAndMinimumGrantHaveFourDigits) {
  // A device number that SetUp has not used, so this header does not compete with one of the three
  // boards already described.
  ConfigHeader header = patternedHeader(0x1A2B, 0x5555);
  header[62] = 0x20;
  header[63] = 0x18;
  describeBoard(header);
  ScriptRun r = run("BOARD_INFO,VEN_1A2B,DEV_5555\n");
  // The names are in capitals here and in mixed case in the test above, and both must find the
  // variables.
  EXPECT_EQ(r.var("PCI_MINIMUMGRANT"), "0020");
  EXPECT_EQ(r.var("PCI_MAXIMUMLATENCY"), "0018");
  EXPECT_FALSE(r.form->ErrorFlag);
}

TEST_P(BoardFamilyTest, BoardInfoBeforeAnyListReadsTheBoardDirectly) {
  ScriptRun r = run("BOARD_INFO,VEN_8086,DEV_100E\n");
  EXPECT_FALSE(r.form->ErrorFlag);
  // The flag stays false because BOARD_INFO found the board without building the list. Loading the
  // list is left to BOARD_EXISTS.
  EXPECT_FALSE(r.form->BoardListLoaded);
  EXPECT_EQ(r.var("PCI_VENDORID"), "8086");
  EXPECT_EQ(r.var("PCI_DEVICEID"), "100E");
  // A header made for a described board without one is a network board's.
  EXPECT_EQ(r.var("PCI_TBASECLASS"), "02");
}

TEST_P(BoardFamilyTest, BoardInfoForAPairMissingFromTheReadListLeavesTheVariables) {
  // The first command succeeds and reads the list, so the ErrorFlag checked below comes from
  // BOARD_INFO. The pair is looked up in that list, where vendor 1A2B is present but device 7777
  // is not.
  ScriptRun r = run(
      "BOARD_EXISTS,VEN_1A2B\n"
      "BOARD_INFO,VEN_1A2B,DEV_7777\n");
  EXPECT_TRUE(r.form->ErrorFlag);
  EXPECT_TRUE(r.form->BoardListLoaded);
  // The variables are read as empty, so a failed lookup must not leave a partly filled header
  // behind.
  EXPECT_EQ(r.var("PCI_VENDORID"), "");
  EXPECT_EQ(r.var("PCI_MAXIMUMLATENCY"), "");
}

TEST_P(BoardFamilyTest, TheListIsReadOnce) {
  // After the first BOARD_EXISTS the driver files are gone from the current
  // directory: a second load would fail, so the second test must use the
  // list already read.
  ScriptRun r = run(
      "BOARD_EXISTS,VEN_1A2B\n"
      "FILE_DEL,Pildex.SYS,NOCONFIRMATION,SILENT\n"
      "FILE_DEL,PILDEX.VXD,NOCONFIRMATION,SILENT\n"
      "BOARD_EXISTS,VEN_8086,DEV_100E\n"
      "ONERROR,NO\n#R,yes\nEXIT\n:NO\n#R,no\n");
  // No box may appear, neither from the deletions nor from a second attempt to load. Both driver
  // names are deleted because the systems do not use the same file.
  EXPECT_TRUE(r.ui->boxes.empty()) << ::testing::PrintToString(r.ui->boxes);
  // Makes sure the deletion really happened; otherwise the second BOARD_EXISTS would prove nothing
  // about the list.
  EXPECT_FALSE(fs::exists(installFolder() / "Pildex.SYS"));
  EXPECT_EQ(r.var("R"), "yes");
}

TEST_P(BoardFamilyTest, AMissingDriverFileCannotLoad) {
  removeDriverFiles();
  // The same missing driver gives different outcomes: a fatal error from BOARD_EXISTS, but just
  // the error flag from BOARD_INFO.
  EXPECT_EQ(boardTest("BOARD_EXISTS,VEN_1A2B"), kFatal + "Unable to load VORSK driver");
  // BOARD_INFO does not stop the run: it sets ErrorFlag.
  EXPECT_EQ(boardTest("BOARD_INFO,VEN_1A2B,DEV_3C4D"), "no");
}

TEST_P(BoardFamilyTest, AFilePlantedUnderTheDriversNameIsNeverLoaded) {
  plantDriverFiles();
  // A file with the right name is present this time, yet the outcome must be the same as with no
  // file at all.
  EXPECT_EQ(boardTest("BOARD_EXISTS,VEN_1A2B"), kFatal + "Unable to load VORSK driver");
  EXPECT_FALSE(fs::exists(installFolder() / "planted"));
}

TEST_P(BoardFamilyTest, AFailedLoadIsTriedAgainWithANewDriver) {
  // In test mode the run goes on after the fatal error; the driver file
  // comes back and the next BOARD_EXISTS loads it.
  fs::copy_file(installFolder() / "Pildex.SYS", testRoot_ / "Pildex.SYS");
  fs::copy_file(installFolder() / "PILDEX.VXD", testRoot_ / "PILDEX.VXD");
  removeDriverFiles();
  const std::string saved = (testRoot_).string();
  // INTERNAL_TESTS has to come first, since without it the first BOARD_EXISTS would end the run.
  // The two FILE_COPY lines then restore the driver to the current directory before the second
  // try.
  ScriptRun r = run(
      "INTERNAL_TESTS\n"
      "BOARD_EXISTS,VEN_1A2B\n"
      "#FIRST,#ERRORFLAG\n"
      "FILE_COPY," + saved + "\\Pildex.SYS,.,NOCONFIRMATION,SILENT\n"
      "FILE_COPY," + saved + "\\PILDEX.VXD,.,NOCONFIRMATION,SILENT\n"
      "BOARD_EXISTS,VEN_1A2B,DEV_3C4D\n"
      "ONERROR,NO\n#R,yes\nEXIT\n:NO\n#R,no\n");
  const StringList log = r.log();
  // The log line has no caption in front, so kFatal cannot be used here.
  EXPECT_NE(std::find(log.begin(), log.end(), "FATAL ERROR Unable to load VORSK driver"), log.end())
      << ::testing::PrintToString(log);
  // A failed load must not be remembered as an empty list: the second command has to load the
  // driver and find the board.
  EXPECT_EQ(r.var("R"), "yes") << ::testing::PrintToString(log);
  EXPECT_TRUE(r.form->BoardListLoaded);
}

TEST_P(BoardFamilyTest, TheDebugTraceListsTheBoards) {
  ScriptRun r = run(
      "LOG,C:\\boards.log\n"
      "DEBUG\n"
      "BOARD_EXISTS,VEN_8086\n");
  const StringList log = r.log();
  // The script asks for one vendor, but the trace shows the whole list. The search wants these
  // four lines next to each other, and the empty one at the end proves that no Board3 follows.
  const std::vector<std::string> boards = {"   Board0 = Vendor:1A2B Device:3C4D", "   Board1 = Vendor:1A2B Device:0001",
                                           "   Board2 = Vendor:8086 Device:100E", ""};
  auto at = std::search(log.begin(), log.end(), boards.begin(), boards.end());
  EXPECT_NE(at, log.end()) << ::testing::PrintToString(log);
}

TEST_P(BoardFamilyTest, NothingOfTheDriverStaysBehind) {
  ScriptRun r = run("BOARD_EXISTS,VEN_1A2B\nBOARD_INFO,VEN_1A2B,DEV_3C4D\n");
  EXPECT_FALSE(r.form->ErrorFlag);
  const std::string drivers = machine().systemDirectory() + "\\Drivers\\Pildex.SYS";
  const auto file = machine().hostPath(drivers);
  // Either the path has no place on the host or no file is there; both mean that the driver copy
  // is gone.
  EXPECT_TRUE(!file || !fs::exists(*file)) << drivers;
  // Nor a copy under the name of a Drivers folder the system lacks.
  const auto folder = machine().hostPath(machine().systemDirectory() + "\\Drivers");
  EXPECT_TRUE(!folder || !fs::exists(*folder) || fs::is_directory(*folder));
  winsys::HKEY raw = 0;
  // Opening must fail, as the service's key has to disappear together with the service. No handle
  // is open after a failure, so there is nothing to close.
  EXPECT_NE(machine().registry().openKey(winsys::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Pildex",
                                         winsys::KEY_READ, &raw),
            winsys::ERROR_SUCCESS);
  EXPECT_FALSE(winsys::isKernelDriverLoaded(machine(), "Pildex"));
}

// ---- the NT family's service ----------------------------------------------

TEST_F(BoardScriptTest, APlainUserMayNotInstallTheDriverService) {
  describeBoard(0x1A2B, 0x3C4D);
  // The same machine as a plain user opens it (the account is fixed at open).
  ::setenv("WINSYS_PLAIN_USER", "1", 1);
  std::string error;
  std::unique_ptr<winsys::Machine> plain = winsys::Machine::open(machine().dir(), &error);
  ::unsetenv("WINSYS_PLAIN_USER");
  // Both assertions come before activeMachine_ is switched, so an early return cannot leave it
  // pointing at this local machine.
  ASSERT_TRUE(plain) << error;
  ASSERT_FALSE(plain->isAdministrator());
  activeMachine_ = plain.get();
  const std::string result = boardTest("BOARD_EXISTS,VEN_1A2B");
  const std::string info = boardTest("BOARD_INFO,VEN_1A2B,DEV_3C4D");
  // Switched back before the results are checked. activeMachine_ is a plain pointer, and the plain
  // user's machine is destroyed at the end of this test.
  activeMachine_ = testMachine_.get();
  EXPECT_EQ(result, kFatal + "Unable to load VORSK driver");
  EXPECT_EQ(info, "no");
}

TEST_F(BoardScriptTest, AServiceLeftFromAnEarlierRunIsUsedAndRemoved) {
  describeBoard(0x1A2B, 0x3C4D);
  winsys::Win32Error error = winsys::ERROR_SUCCESS;
  auto manager = winsys::ServiceManager::open(machine(), winsys::SC_MANAGER_ALL_ACCESS, &error);
  ASSERT_TRUE(manager) << error;
  winsys::ServiceConfig config;
  config.serviceType = winsys::SERVICE_KERNEL_DRIVER;
  // Registers the service under the driver's name before the script runs, as an interrupted run
  // would have left it.
  config.binaryPathName = machine().systemDirectory() + "\\Drivers\\Pildex.sys";
  ASSERT_TRUE(manager->createService("Pildex", winsys::SERVICE_ALL_ACCESS, config, &error)) << error;
  // The test gives up its own manager before the script works with the service.
  manager.reset();
  // The existing service must not stop the load, and afterwards its key must be gone as if the
  // script had created it.
  EXPECT_EQ(boardTest("BOARD_EXISTS,VEN_1A2B,DEV_3C4D"), "yes");
  winsys::HKEY raw = 0;
  EXPECT_NE(machine().registry().openKey(winsys::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Pildex",
                                         winsys::KEY_READ, &raw),
            winsys::ERROR_SUCCESS);
}

// ---- REMOVEPCIBOARD ---------------------------------------------------------

class RemoveBoardTest : public BoardScriptTest {
 protected:
  void putKey(const std::string& path) {
    winsys::HKEY raw = 0;
    // The tests pass nested paths, so missing parent keys have to be created along the way. A
    // failed assertion leaves this helper but not the calling test.
    ASSERT_EQ(machine().registry().createKey(winsys::HKEY_LOCAL_MACHINE, path, winsys::REG_OPTION_NON_VOLATILE,
                                             winsys::KEY_ALL_ACCESS, &raw),
              winsys::ERROR_SUCCESS)
        << path;
    machine().registry().closeKey(raw);
  }
  bool keyExists(const std::string& path) {
    winsys::HKEY raw = 0;
    // Any error counts as a missing key, not just one saying that it was not found.
    if (machine().registry().openKey(winsys::HKEY_LOCAL_MACHINE, path, winsys::KEY_READ, &raw) !=
        winsys::ERROR_SUCCESS)
      return false;
    machine().registry().closeKey(raw);
    return true;
  }
};

TEST_F(RemoveBoardTest, RemovesTheMatchingBoardsOfThe95FamilysTree) {
  useOs(winsys::OsPreset::Win98);
  const std::string first = "Enum\\PCI\\VEN_1A2B&DEV_3C4D&SUBSYS_00000000&REV_01";
  const std::string second = "Enum\\PCI\\VEN_1A2B&DEV_3C4D&SUBSYS_12345678&REV_02";
  const std::string other = "Enum\\PCI\\VEN_1A2B&DEV_0001&SUBSYS_00000000&REV_01";
  // Each board gets a key below it, so the removal has to take a whole subtree and not just an
  // empty key.
  for (const std::string& key : {first, second, other}) putKey(key + "\\BUS_00&DEV_04&FUNC_00");
  // The arguments are in lower case and the keys in upper case, so matching ignores case.
  // Subsystem and revision are not given, so both boards with this pair must go while the one with
  // device 0001 stays.
  ScriptRun r = run("REMOVEPCIBOARD,ven_1a2b,dev_3c4d\n");
  EXPECT_TRUE(r.ui->boxes.empty());
  EXPECT_FALSE(r.form->ErrorFlag);
  EXPECT_FALSE(keyExists(first));
  EXPECT_FALSE(keyExists(second));
  EXPECT_TRUE(keyExists(other));
  EXPECT_TRUE(keyExists("Enum\\PCI"));
}

TEST_F(RemoveBoardTest, RemovesABoardTheBusDescribes) {
  useOs(winsys::OsPreset::Win95);
  describeBoard(0x1A2B, 0x3C4D);
  describeBoard(0x1A2B, 0x0001);
  ScriptRun r = run("REMOVEPCIBOARD,VEN_1A2B,DEV_3C4D\n");
  EXPECT_TRUE(r.ui->boxes.empty());
  std::vector<std::string> left;
  winsys::HKEY raw = 0;
  ASSERT_EQ(machine().registry().openKey(winsys::HKEY_LOCAL_MACHINE, "Enum\\PCI", winsys::KEY_READ, &raw),
            winsys::ERROR_SUCCESS);
  std::string name;
  // Counts up until enumKey reports something other than success, which is how the end of the list
  // shows. Nothing is deleted during the loop, so the indexes stay valid.
  for (std::uint32_t i = 0; machine().registry().enumKey(raw, i, &name) == winsys::ERROR_SUCCESS; ++i)
    left.push_back(name);
  machine().registry().closeKey(raw);
  // ASSERT, because left[0] is read next and must exist.
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  // rfind with position 0 tests for a prefix. The rest of the key name is left open, as it depends
  // on how the board was described.
  EXPECT_EQ(left[0].rfind("VEN_1A2B&DEV_0001&", 0), 0u) << left[0];
}

TEST_F(RemoveBoardTest, MatchesWithRegardToCaseAndPartsInOrder) {
  useOs(winsys::OsPreset::Win98);
  putKey("Enum\\PCI\\VEN_1A2B&DEV_3C4D&SUBSYS_00000000&REV_01");
  // The pattern's parts must stand together in that order.
  run("REMOVEPCIBOARD,DEV_3C4D,VEN_1A2B\n");
  EXPECT_TRUE(keyExists("Enum\\PCI\\VEN_1A2B&DEV_3C4D&SUBSYS_00000000&REV_01"));
  // Four parts are the most the command accepts, and here they spell out the complete key name.
  run("REMOVEPCIBOARD,VEN_1A2B,DEV_3C4D,SUBSYS_00000000,REV_01\n");
  EXPECT_FALSE(keyExists("Enum\\PCI\\VEN_1A2B&DEV_3C4D&SUBSYS_00000000&REV_01"));
}

TEST_F(RemoveBoardTest, TheNtFamilysTreeIsNotTouched) {
  describeBoard(0x1A2B, 0x3C4D);
  ScriptRun r = run("REMOVEPCIBOARD,VEN_1A2B\n");
  // The command is no error on this system: it shows no box, sets no flag and leaves the board's
  // key where it was.
  EXPECT_TRUE(r.ui->boxes.empty());
  EXPECT_FALSE(r.form->ErrorFlag);
  winsys::HKEY raw = 0;
  ASSERT_EQ(machine().registry().openKey(winsys::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\PCI",
                                         winsys::KEY_READ, &raw),
            winsys::ERROR_SUCCESS);
  std::string name;
  EXPECT_EQ(machine().registry().enumKey(raw, 0, &name), winsys::ERROR_SUCCESS);
  EXPECT_EQ(name.rfind("VEN_1A2B&DEV_3C4D&", 0), 0u) << name;
  machine().registry().closeKey(raw);
}

TEST_F(RemoveBoardTest, CountRule) {
  // No part at all and five parts are both refused, with the same message and a single box.
  for (const char* line : {"REMOVEPCIBOARD", "REMOVEPCIBOARD,A,B,C,D,E"}) {
    ScriptRun r = run(std::string(line) + "\n");
    EXPECT_EQ(r.ui->boxes, std::vector<std::string>{kFatal + "Invalid Keys to remove from registry"}) << line;
  }
}

}  // namespace
}  // namespace tarvex::test
