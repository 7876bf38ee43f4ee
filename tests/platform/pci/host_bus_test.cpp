// This computer's real boards: the bus lists what `lspci -n -x` lists, with
// the same first 64 bytes of configuration space.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "pci_test_support.h"

namespace {
using namespace pci_test;
using namespace winsys;

// The address and the bytes of one board as the text gives them. config grows by one hex line at a
// time, so its size tells how much of the header was printed.
struct LspciBoard {
  unsigned bus = 0, device = 0, function = 0;
  std::vector<std::uint8_t> config;
};

// A board line opens a new entry and the hex lines under it append to the last one, so hex bytes
// ahead of the first board are never stored.
std::vector<LspciBoard> parseLspci(const std::string& text) {
  std::vector<LspciBoard> boards;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // "00: 86 80 57 0d ..." : 16 bytes of the board above.
    if (line.size() >= 4 && line[2] == ':' && line[3] == ' ' && !boards.empty()) {
      std::istringstream bytes(line.substr(4));
      unsigned value = 0;
      while (bytes >> std::hex >> value) boards.back().config.push_back(static_cast<std::uint8_t>(value));
      continue;
    }
    // "[dddd:]bb:ss.f class: vvvv:dddd ..."
    std::string slot = line.substr(0, line.find(' '));
    // Two colons mean a domain in front: "0000:00:1f.3" becomes "00:1f.3", so the domain takes no
    // part in the comparison.
    if (std::count(slot.begin(), slot.end(), ':') == 2) slot = slot.substr(slot.find(':') + 1);
    LspciBoard board;
    if (std::sscanf(slot.c_str(), "%x:%x.%x", &board.bus, &board.device, &board.function) == 3)
      boards.push_back(board);
  }
  return boards;
}

TEST(HostBus, ListsWhatLspciLists) {
  if (std::system("command -v lspci >/dev/null 2>&1") != 0) GTEST_SKIP() << "lspci is not installed; skipped";
  const RunResult lspci = runCommand("lspci -n -x");
  ASSERT_EQ(lspci.exitCode, 0) << lspci.err;
  const auto expected = parseLspci(lspci.out);

  halvane::test::TempDir dir("pci-host");
  InitOptions options;
  options.userName = "tester";
  std::string error;
  auto machine = Machine::create(dir.path() / "m", options, &error);
  ASSERT_TRUE(machine) << error;
  const auto bus = pciBoards(*machine);
  // Fatal, because the loop uses the same index for both lists.
  ASSERT_EQ(bus.size(), expected.size()) << lspci.out;
  for (std::size_t i = 0; i < bus.size(); ++i) {
    SCOPED_TRACE("board " + std::to_string(i));
    EXPECT_FALSE(bus[i].described);
    EXPECT_EQ(bus[i].bus, expected[i].bus);
    EXPECT_EQ(bus[i].device, expected[i].device);
    EXPECT_EQ(bus[i].function, expected[i].function);
    // Fatal as well: std::equal gets no end for its second range, and bytes 0 to 3 are read below.
    ASSERT_EQ(expected[i].config.size(), 64u);
    EXPECT_TRUE(std::equal(bus[i].config.begin(), bus[i].config.end(), expected[i].config.begin()));
    // Ids are stored low byte first: 86 80 gives 0x86 | 0x80 << 8 = 0x8086.
    EXPECT_EQ(bus[i].vendorId, expected[i].config[0] | (expected[i].config[1] << 8));
    EXPECT_EQ(bus[i].deviceId, expected[i].config[2] | (expected[i].config[3] << 8));
  }
}

}  // namespace
