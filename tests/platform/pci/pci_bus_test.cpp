// The machine's bus: described boards in the order they were added, after
// the host's or alone, and the errors of describing them.
#include <algorithm>
#include <fstream>
#include <set>

#include "pci/host_pci.h"
#include "pci_test_support.h"

namespace {
using namespace pci_test;
using namespace winsys;

// Picks out the described boards, so a test can count them even while the host's boards are on the
// bus.
std::vector<PciBoard> described(const std::vector<PciBoard>& bus) {
  std::vector<PciBoard> out;
  std::copy_if(bus.begin(), bus.end(), std::back_inserter(out), [](const PciBoard& b) { return b.described; });
  return out;
}

// temp_ sits in the base class, so machine_ is destroyed before the folder it lives in.
class PciBusTest : public PciFixture {
 protected:
  void SetUp() override { machine_ = makeMachine(OsPreset::W2k); }
  std::unique_ptr<Machine> machine_;
  std::string error_;
};

TEST_F(PciBusTest, DescribedBoardsKeepTheirOrderIdsAndHeaders) {
  // Host boards go off first; otherwise the size and the slot numbers checked below would depend
  // on the computer running the test.
  ASSERT_EQ(setPciHostDevices(*machine_, false, &error_), ERROR_SUCCESS) << error_;
  EXPECT_FALSE(pciHostDevicesOnBus(*machine_));
  // 100 bytes on purpose: longer than the 64 that are kept, with ids that match the ones passed to
  // addPciBoard.
  const auto custom = header(0x10EC, 0x8139, 5, 100);
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x100E, nullptr, &error_), ERROR_SUCCESS) << error_;
  ASSERT_EQ(addPciBoard(*machine_, 0x10EC, 0x8139, &custom, &error_), ERROR_SUCCESS) << error_;
  ASSERT_EQ(addPciBoard(*machine_, 0x1022, 0x2000, nullptr, &error_), ERROR_SUCCESS) << error_;

  const auto bus = pciBoards(*machine_);
  ASSERT_EQ(bus.size(), 3u) << "without the host's devices the bus holds the described boards alone";
  // The order of adding, which is not the order of the numbers: 10EC stands before 1022.
  const std::uint16_t ids[3][2] = {{0x8086, 0x100E}, {0x10EC, 0x8139}, {0x1022, 0x2000}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(bus[i].described);
    EXPECT_EQ(bus[i].vendorId, ids[i][0]);
    EXPECT_EQ(bus[i].deviceId, ids[i][1]);
    EXPECT_EQ(bus[i].bus, 0);
    EXPECT_EQ(bus[i].device, i) << "one slot each, in order";
    EXPECT_EQ(bus[i].function, 0);
  }
  // The length compared is that of the stored config, so the surplus bytes of custom do not
  // matter.
  EXPECT_TRUE(std::equal(bus[1].config.begin(), bus[1].config.end(), custom.begin()))
      << "the first 64 bytes of the given header";

  // The default header: a network board (class 02, subclass 00) with the ids.
  const auto& plain = bus[0].config;
  // Each id lies low byte first: 0x8086 as 86 80 and 0x100E as 0E 10.
  EXPECT_EQ(plain[0], 0x86);
  EXPECT_EQ(plain[1], 0x80);
  EXPECT_EQ(plain[2], 0x0E);
  EXPECT_EQ(plain[3], 0x10);
  EXPECT_EQ(plain[0x0B], 0x02);
  EXPECT_EQ(plain[0x0A], 0x00);
  EXPECT_EQ(plain[0x0E], 0x00) << "a type-0 header";

  // Removing one moves the later ones up; the order stays.
  ASSERT_EQ(removePciBoard(*machine_, 0x10EC, 0x8139, &error_), ERROR_SUCCESS) << error_;
  const auto after = pciBoards(*machine_);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].deviceId, 0x100E);
  EXPECT_EQ(after[1].deviceId, 0x2000);
  // The slot follows from the place in the list: 1022:2000 had slot 2 and has slot 1 once the
  // board before it is gone.
  EXPECT_EQ(after[1].device, 1);

  // Another process's view: a fresh open reads the same bus.
  auto again = Machine::open(machine_->dir(), &error_);
  ASSERT_TRUE(again) << error_;
  EXPECT_EQ(pciBoards(*again).size(), 2u);
}

TEST_F(PciBusTest, HostBoardsComeFirstAndDescribedOnesTakeOtherNumbers) {
  // Read straight from the host as the reference for the front part of the bus. The list may be
  // empty; then only the two described boards are checked.
  const auto host = pci::hostPciBoards();
  EXPECT_TRUE(pciHostDevicesOnBus(*machine_)) << "on by default";
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x100E, nullptr, &error_), ERROR_SUCCESS) << error_;
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x1004, nullptr, &error_), ERROR_SUCCESS) << error_;
  const auto bus = pciBoards(*machine_);
  ASSERT_EQ(bus.size(), host.size() + 2);
  // Bus and device without the function: a described board may not even be another function in a
  // slot that the host uses.
  std::set<std::pair<int, int>> hostSlots;
  for (std::size_t i = 0; i < host.size(); ++i) {
    EXPECT_FALSE(bus[i].described);
    EXPECT_EQ(bus[i].vendorId, host[i].vendorId);
    EXPECT_EQ(bus[i].config, host[i].config);
    hostSlots.insert({bus[i].bus, bus[i].device});
  }
  for (std::size_t i = host.size(); i < bus.size(); ++i) {
    EXPECT_TRUE(bus[i].described);
    EXPECT_EQ(hostSlots.count({bus[i].bus, bus[i].device}), 0u) << "no clash with the host's numbers";
  }
  // The switch only hides the host's boards. The two described ones stay while it is off, and
  // turning it on again brings back the full list.
  ASSERT_EQ(setPciHostDevices(*machine_, false, &error_), ERROR_SUCCESS) << error_;
  EXPECT_EQ(pciBoards(*machine_).size(), 2u);
  ASSERT_EQ(setPciHostDevices(*machine_, true, &error_), ERROR_SUCCESS) << error_;
  EXPECT_EQ(pciBoards(*machine_).size(), host.size() + 2);
}

TEST_F(PciBusTest, BadDescriptionsAreRefusedAndChangeNothing) {
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x100E, nullptr, &error_), ERROR_SUCCESS) << error_;
  // Taken after the one valid add, so the duplicate case below has a board to clash with and the
  // file already holds a description that must survive.
  const std::string iniBefore = [&] {
    std::ifstream in(machine_->dir() / "machine.ini");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  // One byte short of the 64 needed, the nearest length that must be refused.
  const auto shortHeader = header(0x10EC, 0x8139, 1, 63);
  const auto otherIds = header(0x10EC, 0x8138, 1);
  // A null config asks for the default header. message is only a part of the expected error text.
  struct Case {
    const char* what;
    std::uint16_t vendor, device;
    const std::vector<std::uint8_t>* config;
    Win32Error expected;
    const char* message;
  };
  const Case cases[] = {
      {"the same ids again", 0x8086, 0x100E, nullptr, ERROR_ALREADY_EXISTS, "8086:100E is described already"},
      {"a header of 63 bytes", 0x10EC, 0x8139, &shortHeader, ERROR_INVALID_DATA, "has 63 bytes"},
      {"a header of other ids", 0x10EC, 0x8139, &otherIds, ERROR_INVALID_DATA, "hold 10EC:8138, not 10EC:8139"},
      {"vendor 0000", 0x0000, 0x8139, nullptr, ERROR_INVALID_PARAMETER, "0000:8139"},
      {"vendor FFFF", 0xFFFF, 0x8139, nullptr, ERROR_INVALID_PARAMETER, "FFFF:8139"},
  };
  for (const auto& c : cases) {
    // New for each case, so the message of an earlier case cannot satisfy the search.
    std::string error;
    EXPECT_EQ(addPciBoard(*machine_, c.vendor, c.device, c.config, &error), c.expected) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  EXPECT_EQ(removePciBoard(*machine_, 0x10EC, 0x8139, &error), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(error.find("no board 10EC:8139"), std::string::npos) << error;
  // Compared byte for byte: a refused add or remove may not even rewrite the file in another
  // layout.
  std::ifstream in(machine_->dir() / "machine.ini");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), iniBefore);
}

TEST_F(PciBusTest, APlainUserMayNotChangeTheBus) {
  ::setenv("WINSYS_PLAIN_USER", "1", 1);
  // The variable is set only around this open, yet plain must still be refused further down. The
  // rights therefore go with the opened machine, not with the environment at the time of a call,
  // and machine_ keeps its own.
  auto plain = Machine::open(machine_->dir(), &error_);
  ::unsetenv("WINSYS_PLAIN_USER");
  ASSERT_TRUE(plain) << error_;
  std::string error;
  EXPECT_EQ(addPciBoard(*plain, 0x8086, 0x100E, nullptr, &error), ERROR_ACCESS_DENIED);
  EXPECT_NE(error.find("administrator"), std::string::npos) << error;
  EXPECT_EQ(setPciHostDevices(*plain, false, &error), ERROR_ACCESS_DENIED);
  // Added through machine_, so that the remove below is refused for lack of rights and not because
  // the board is missing. The count after it also shows that plain sees a change made through
  // another Machine.
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x100E, nullptr, &error), ERROR_SUCCESS) << error;
  EXPECT_EQ(removePciBoard(*plain, 0x8086, 0x100E, &error), ERROR_ACCESS_DENIED);
  EXPECT_EQ(described(pciBoards(*plain)).size(), 1u) << "reading is everyone's";
  // A restart by a plain user rebuilds nothing that changed and fails in nothing.
  EXPECT_EQ(rebuildPciHardwareTree(*plain, &error), ERROR_SUCCESS) << error;
}

TEST_F(PciBusTest, OtherChangesOfMachineIniKeepTheBus) {
  // Both kinds of PCI setting, a board and the host switch, are in place before the drive is added
  // and removed, so a loss of either one shows.
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x100E, nullptr, &error_), ERROR_SUCCESS) << error_;
  ASSERT_EQ(setPciHostDevices(*machine_, false, &error_), ERROR_SUCCESS) << error_;
  std::filesystem::create_directories(temp_.path() / "cd");
  ASSERT_EQ(machine_->setDrive({'E', DriveType::CdRom, temp_.path() / "cd"}), ERROR_SUCCESS);
  ASSERT_EQ(machine_->removeDrive('E'), ERROR_SUCCESS);
  EXPECT_FALSE(pciHostDevicesOnBus(*machine_));
  ASSERT_EQ(pciBoards(*machine_).size(), 1u);
  EXPECT_EQ(pciBoards(*machine_)[0].deviceId, 0x100E);
}

TEST_F(PciBusTest, ADamagedDescriptionIsNamed) {
  // line goes under a [PCI] heading as it stands; message is the part of the error that must name
  // the fault.
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"Host=maybe", "[PCI] Host must be on or off, not 'maybe'"},
      {"8086=00", "'8086' is neither Host nor a board's ids"},
      {"8086:100E=0011", "8086:100E: the configuration header must be 64 bytes"},
  };
  for (const auto& c : cases) {
    // The file is damaged behind the back of the open machine_, so this works only as long as
    // readPciBoards reads the file again on each call.
    std::ofstream(machine_->dir() / "machine.ini", std::ios::app) << "\n[PCI]\n" << c.line << "\n";
    std::vector<PciBoard> boards;
    std::string error;
    EXPECT_FALSE(readPciBoards(*machine_, &boards, &error)) << c.line;
    EXPECT_NE(error.find("machine.ini"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // These ids are valid and new, so the refusal can come only from the damaged section. The add
    // must also leave the file alone, or the cut below would not restore it.
    EXPECT_EQ(addPciBoard(*machine_, 0x1234, 0x5678, nullptr, &error), ERROR_BADDB) << "nothing is built on it";
    // Put the file back for the next case.
    std::ifstream in(machine_->dir() / "machine.ini");
    // The last "\n[PCI]" is the one this round appended, so erasing from there to the end gives
    // back the earlier text. The whole file is in memory before the truncating stream opens it.
    std::string text(std::istreambuf_iterator<char>(in), {});
    text.erase(text.rfind("\n[PCI]"));
    std::ofstream(machine_->dir() / "machine.ini", std::ios::trunc) << text;
  }
  // Ids that the header does not hold.
  std::ofstream(machine_->dir() / "machine.ini", std::ios::app) << "\n[PCI]\n8086:100E=" << std::string(128, '0') << "\n";
  // The 128 zeros are 64 bytes, so the length check passes and the ids decide: the header begins
  // 00 00 00 00 where 86 80 0E 10 is needed.
  std::vector<PciBoard> boards;
  std::string error;
  EXPECT_FALSE(readPciBoards(*machine_, &boards, &error));
  EXPECT_NE(error.find("first four bytes do not hold these ids"), std::string::npos) << error;
}

}  // namespace
