// The Pildex driver on both families: the board list and one board's
// configuration header, from the machine's PCI bus.
#include "device_test_support.h"
#include "machine/ini_file.h"

namespace {
using namespace device_test;
using namespace winsys;

// One run of the suite: the name becomes the last part of each test's name and the preset decides
// which machine SetUp builds.
struct Family {
  const char* name;
  OsPreset preset;
};

class PildexTest : public MachineFixture, public ::testing::WithParamInterface<Family> {
 protected:
  // Leaves the machine with no boards and with the driver ready for open(). An NT machine needs
  // the image installed and loaded as a kernel driver first; on the other family it is enough that
  // PILDEX.VXD lies in the system directory when open() names it.
  void SetUp() override {
    machine_ = makeMachine(GetParam().preset);
    std::string error;
    // Only the boards a test describes: the host's own would make the
    // expected list depend on this computer.
    ASSERT_EQ(setPciHostDevices(*machine_, false, &error), ERROR_SUCCESS) << error;
    if (machine_->isNtFamily()) {
      ASSERT_EQ(loadKernelDriver(*machine_, "Pildex", installKernelImage(*machine_, packageFile("Pildex.SYS"))),
                ERROR_SUCCESS);
    } else {
      writeFile(host(*machine_, machine_->systemDirectory() + "\\PILDEX.VXD"), packageFile("PILDEX.VXD"));
    }
  }
  // The families differ in device name, access and creation arguments, but both give a handle that
  // takes the same requests. On failure this records the error and still returns null, so callers
  // check the handle before using it.
  std::unique_ptr<DeviceHandle> open() {
    Win32Error error = ERROR_SUCCESS;
    auto handle = machine_->isNtFamily()
                      ? openDevice(*machine_, "\\\\.\\ORVELPILDEX0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                   OPEN_EXISTING, 0, &error)
                      : openDevice(*machine_, "\\\\.\\PILDEX", 0, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, &error);
    EXPECT_NE(handle, nullptr) << error;
    return handle;
  }
  // Makes 64 bytes that differ by seed, so a header returned for the wrong board is noticed. Byte
  // i is seed + 7 * i cut to 8 bits: with seed 3, byte 63 is 3 + 441 = 444, stored as 188. The ids
  // then overwrite the start, because the driver finds a board by them.
  static std::vector<std::uint8_t> header(std::uint16_t vendor, std::uint16_t device, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    const auto ids = idsInput(vendor, device);
    std::copy(ids.begin(), ids.end(), bytes.begin());
    return bytes;
  }
  std::unique_ptr<Machine> machine_;
};

// The boards are added with vendors 8086, 10EC and 1AF4, which is not numeric order, so a driver
// that sorted its list would fail here.
TEST_P(PildexTest, ListsTheBoardsInBusOrderThenZeros) {
  std::string error;
  const auto custom = header(0x10EC, 0x8139, 3);
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x100E, nullptr, &error), ERROR_SUCCESS) << error;
  ASSERT_EQ(addPciBoard(*machine_, 0x10EC, 0x8139, &custom, &error), ERROR_SUCCESS) << error;
  ASSERT_EQ(addPciBoard(*machine_, 0x1AF4, 0x1000, nullptr, &error), ERROR_SUCCESS) << error;
  auto handle = open();
  ASSERT_NE(handle, nullptr);
  const Reply list = request(*handle, kListBoards, {}, 1024);
  ASSERT_EQ(list.status, ERROR_SUCCESS);
  // The count is the whole buffer, although three boards take only 12 bytes; the other 1012 must
  // be zeros.
  EXPECT_EQ(list.bytes, 1024u);
  // An entry is four bytes, vendor then device, each with its low byte first: 0x8086 and 0x100E
  // become 86 80 0E 10.
  const std::vector<std::uint8_t> expected = {0x86, 0x80, 0x0E, 0x10, 0xEC, 0x10, 0x39, 0x81, 0xF4, 0x1A, 0x00, 0x10};
  EXPECT_EQ(std::vector<std::uint8_t>(list.data.begin(), list.data.begin() + 12), expected);
  EXPECT_TRUE(std::all_of(list.data.begin() + 12, list.data.end(), [](std::uint8_t b) { return b == 0; }));

  const Reply config = request(*handle, kReadConfig, idsInput(0x10EC, 0x8139), 64);
  ASSERT_EQ(config.status, ERROR_SUCCESS);
  EXPECT_EQ(config.bytes, 64u);
  EXPECT_EQ(config.data, custom);

  // A larger output buffer is filled as far as the header goes.
  const Reply larger = request(*handle, kReadConfig, idsInput(0x8086, 0x100E), 100);
  ASSERT_EQ(larger.status, ERROR_SUCCESS);
  EXPECT_EQ(larger.bytes, 64u);
  EXPECT_EQ(larger.data[0x0B], 0x02) << "the default header is a network board";
  // Unlike the board list, which zeroes the rest of its buffer, this request leaves the bytes
  // after the header alone.
  EXPECT_EQ(larger.data[64], 0xCC) << "nothing written past the header";
}

TEST_P(PildexTest, APairNotOnTheBusFails) {
  std::string error;
  ASSERT_EQ(addPciBoard(*machine_, 0x8086, 0x100E, nullptr, &error), ERROR_SUCCESS) << error;
  auto handle = open();
  ASSERT_NE(handle, nullptr);
  // One pair has a wrong device, one a wrong vendor, and two use zeros: both halves must match,
  // and zero does not stand for any board.
  for (auto ids : {idsInput(0x8086, 0x100F), idsInput(0x8087, 0x100E), idsInput(0, 0), idsInput(0x8086, 0)}) {
    const Reply reply = request(*handle, kReadConfig, ids, 64);
    EXPECT_EQ(reply.status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reply.bytes, 0u);
  }
}

// No boards is still a success with a full-size reply, so a caller sees the end of the list only
// by its zero entries.
TEST_P(PildexTest, AnEmptyBusGivesAnEmptyList) {
  auto handle = open();
  ASSERT_NE(handle, nullptr);
  const Reply list = request(*handle, kListBoards, {}, 1024);
  ASSERT_EQ(list.status, ERROR_SUCCESS);
  EXPECT_EQ(list.bytes, 1024u);
  EXPECT_TRUE(std::all_of(list.data.begin(), list.data.end(), [](std::uint8_t b) { return b == 0; }));
}

// The 1024-byte reply holds 1024 / 4 = 256 entries, so 44 of the 300 boards do not fit.
TEST_P(PildexTest, MoreThan256BoardsListTheFirst256) {
  // Written straight into machine.ini: 300 boards added one by one would
  // only repeat what the other tests do.
  std::string error;
  const auto iniPath = machine_->dir() / "machine.ini";
  auto ini = machine::IniFile::load(iniPath, &error);
  ASSERT_TRUE(ini) << error;
  for (unsigned i = 0; i < 300; ++i) {
    char key[16];
    // Keys run from 1234:0100 to 1234:022B, as 0x0100 + 299 is 0x022B.
    std::snprintf(key, sizeof key, "1234:%04X", 0x0100 + i);
    std::string hex;
    for (std::uint8_t byte : header(0x1234, static_cast<std::uint16_t>(0x0100 + i), static_cast<std::uint8_t>(i))) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", byte);
      hex += pair;
    }
    ini->set("PCI", key, hex);
  }
  ASSERT_TRUE(ini->save(iniPath, &error)) << error;
  // Shows that the machine sees the saved file, so a short list below can only come from the
  // request.
  ASSERT_EQ(pciBoards(*machine_).size(), 300u);

  auto handle = open();
  ASSERT_NE(handle, nullptr);
  const Reply list = request(*handle, kListBoards, {}, 1024);
  ASSERT_EQ(list.status, ERROR_SUCCESS);
  for (unsigned i = 0; i < 256; ++i) {
    // Bytes 2 and 3 of an entry are the device id, low byte first: entry 5 holds 05 01, which
    // gives 0x0105.
    const unsigned device = list.data[i * 4 + 2] | (list.data[i * 4 + 3] << 8);
    ASSERT_EQ(device, 0x0100 + i) << "entry " << i;
  }
  // Boards past the list's end still answer the configuration request.
  const Reply last = request(*handle, kReadConfig, idsInput(0x1234, 0x0100 + 299), 64);
  ASSERT_EQ(last.status, ERROR_SUCCESS);
  // The seed is cut to 8 bits just as when the file was written, so board 299 has seed 43.
  EXPECT_EQ(last.data, header(0x1234, 0x0100 + 299, static_cast<std::uint8_t>(299)));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PildexTest,
                         ::testing::Values(Family{"Nt", OsPreset::W2k}, Family{"Win98", OsPreset::Win98}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
