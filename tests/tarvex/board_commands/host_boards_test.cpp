// A script on a machine whose bus holds this host's real PCI devices: the
// debug trace of BOARD_EXISTS lists what `lspci -n` lists, in its order, and
// BOARD_INFO reads a real board's identifiers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "winsys/pci_bus.h"

namespace tarvex::test {
namespace {

struct HostBoard {
  std::string vendor, device;  // upper-case hex as the trace writes them
};

// `lspci -n` lines: "00:03.0 0200: 1af4:1041 (rev 01)".
std::optional<std::vector<HostBoard>> lspciBoards() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("lspci -n 2>/dev/null", "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::vector<HostBoard> boards;
  char line[512];
  bool any = false;
  while (std::fgets(line, sizeof line, pipe.get())) {
    any = true;
    unsigned vendor = 0, device = 0;
    char slot[64], klass[16];
    if (std::sscanf(line, "%63s %15s %x:%x", slot, klass, &vendor, &device) != 4) continue;
    char v[8], d[8];
    std::snprintf(v, sizeof v, "%04X", vendor);
    std::snprintf(d, sizeof d, "%04X", device);
    boards.push_back({v, d});
  }
  if (!any) return std::nullopt;
  return boards;
}

TEST_F(BoardScriptTest, AScriptListsThisHostsRealBoards) {
  const auto host = lspciBoards();
  if (!host || host->empty()) GTEST_SKIP() << "lspci is not installed or lists no device on this host";
  std::string error;
  ASSERT_EQ(winsys::setPciHostDevices(machine(), true, &error), winsys::ERROR_SUCCESS) << error;

  ScriptRun r = run("LOG,C:\\boards.log\nDEBUG\nBOARD_EXISTS,VEN_" + host->front().vendor + "\n");
  ASSERT_TRUE(r.ui->boxes.empty()) << ::testing::PrintToString(r.ui->boxes);
  EXPECT_FALSE(r.form->ErrorFlag);
  std::vector<std::string> expected;
  for (std::size_t n = 0; n < host->size() && n < 256; ++n)
    expected.push_back("   Board" + std::to_string(n) + " = Vendor:" + (*host)[n].vendor +
                       " Device:" + (*host)[n].device);
  expected.emplace_back();
  const StringList log = r.log();
  EXPECT_NE(std::search(log.begin(), log.end(), expected.begin(), expected.end()), log.end())
      << ::testing::PrintToString(log);

  const HostBoard& last = host->back();
  ScriptRun info = run("BOARD_INFO,VEN_" + last.vendor + ",DEV_" + last.device + "\n");
  EXPECT_FALSE(info.form->ErrorFlag);
  EXPECT_EQ(info.var("PCI_VENDORID"), last.vendor);
  EXPECT_EQ(info.var("PCI_DEVICEID"), last.device);
}

}  // namespace
}  // namespace tarvex::test
