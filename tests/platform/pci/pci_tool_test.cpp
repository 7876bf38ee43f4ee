// `winsys pci` end to end: the command lines outside tests use.
#include <fstream>

#include "pci_test_support.h"

namespace {
using namespace pci_test;

const std::string kTool = WINSYS_TOOL_PATH;

// Each call of winsys() is a process of its own, so what one command leaves for the next can only
// be in the machine's folder.
class PciToolTest : public PciFixture {
 protected:
  void SetUp() override {
    machineDir_ = (temp_.path() / "m").string();
    // Without --machine: init takes the folder as its own argument and is what creates the machine
    // there.
    const RunResult init = winsys({"init", machineDir_, "--os", "win98"}, false);
    ASSERT_EQ(init.exitCode, 0) << init.err;
  }
  // Both variables are removed from the environment, so settings in the shell that runs the tests
  // can neither choose another machine nor take away rights. Each argument is quoted by itself and
  // reaches the tool as one word, even with spaces in it.
  RunResult winsys(const std::vector<std::string>& args, bool withMachine = true) {
    std::string line = "env -u WINSYS_MACHINE -u WINSYS_PLAIN_USER " + shellQuoted(kTool);
    if (withMachine) line += " --machine " + shellQuoted(machineDir_);
    for (const auto& arg : args) line += " " + shellQuoted(arg);
    return runCommand(line);
  }
  std::string machineDir_;
};

TEST_F(PciToolTest, AddListRemoveAndHost) {
  // With the host's boards off, the whole output of list can be compared as one fixed text.
  ASSERT_EQ(winsys({"pci", "host", "off"}).exitCode, 0);
  const std::string config = (temp_.path() / "board.bin").string();
  // 256 bytes, a full configuration space, although only the first 64 are to be kept.
  std::vector<std::uint8_t> bytes = header(0x10EC, 0x8139, 9, 256);
  // The three class bytes are fixed to give the 020000 that list prints. The pattern would leave 9
  // + 13 * 11 = 152, or 98 in hex, in this one.
  bytes[0x0B] = 0x02;
  bytes[0x0A] = 0x00;
  bytes[0x09] = 0x00;
  std::ofstream(config, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 256);

  // Lower case is accepted here, while list prints the ids in upper case.
  EXPECT_EQ(winsys({"pci", "add", "8086:100e"}).exitCode, 0);
  const RunResult add = winsys({"pci", "add", "10EC:8139", "--config", config});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  const RunResult list = winsys({"pci", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out,
            "00:00.0 8086:100E class 020000 described\n"
            "00:01.0 10EC:8139 class 020000 described\n");

  // Opened through the library, so the check is on what the tool stored and not on what it
  // printed.
  std::string error;
  auto machine = winsys::Machine::open(machineDir_, &error);
  ASSERT_TRUE(machine) << error;
  const auto bus = winsys::pciBoards(*machine);
  ASSERT_EQ(bus.size(), 2u);
  EXPECT_TRUE(std::equal(bus[1].config.begin(), bus[1].config.end(), bytes.begin())) << "the file's first 64 bytes";
  // The key's name comes from the header: four subsystem bytes from 2F down to 2C, then the
  // revision in byte 8. With seed 9 these are 6C 5F 52 45 and 71, which gives
  // SUBSYS_6C5F5245&REV_71.
  EXPECT_TRUE(keyExists(*machine, "Enum\\PCI\\VEN_10EC&DEV_8139&SUBSYS_" +
                                      [&] {
                                        // Eight digits and the closing zero.
                                        char s[9];
                                        std::snprintf(s, sizeof s, "%02X%02X%02X%02X", bytes[0x2F], bytes[0x2E],
                                                      bytes[0x2D], bytes[0x2C]);
                                        return std::string(s);
                                      }() + "&REV_" + [&] {
                                        char s[3];
                                        std::snprintf(s, sizeof s, "%02X", bytes[8]);
                                        return std::string(s);
                                      }() + "\\BUS_00&DEV_01&FUNC_00"));

  EXPECT_EQ(winsys({"pci", "remove", "8086:100E"}).exitCode, 0);
  // The board left over moves from slot 1 to slot 0.
  EXPECT_EQ(winsys({"pci", "list"}).out, "00:00.0 10EC:8139 class 020000 described\n");
  EXPECT_EQ(winsys({"pci", "host", "on"}).exitCode, 0);
  const RunResult withHost = winsys({"pci", "list"});
  // First and last match at the same place: the ids are listed once.
  EXPECT_EQ(withHost.out.find("10EC:8139"), withHost.out.rfind("10EC:8139"));
  // The text from the last match to the end is exactly as long as the board's line, so nothing
  // follows it. The address is left out, since it depends on the host's boards.
  EXPECT_EQ(withHost.out.size() - withHost.out.rfind("10EC:8139 class 020000 described\n"),
            std::string("10EC:8139 class 020000 described\n").size())
      << "the described board comes last:\n" << withHost.out;
}

TEST_F(PciToolTest, BadArgumentsExitWith2AndChangeNothing) {
  // Two files that can be read but must be refused: one too short, one of full length that holds
  // 8138 where the command says 8139.
  const std::string shortFile = (temp_.path() / "short.bin").string();
  const auto shortBytes = header(0x10EC, 0x8139, 1, 40);
  std::ofstream(shortFile, std::ios::binary).write(reinterpret_cast<const char*>(shortBytes.data()), 40);
  const std::string otherFile = (temp_.path() / "other.bin").string();
  const auto otherBytes = header(0x10EC, 0x8138, 1, 64);
  std::ofstream(otherFile, std::ios::binary).write(reinterpret_cast<const char*>(otherBytes.data()), 64);
  // args follow the tool's name and the --machine option; message is looked for in stderr.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"pci"}, "a subcommand is needed"},
      {{"pci", "plug"}, "unknown subcommand 'plug'"},
      {{"pci", "add"}, "VVVV:DDDD expected"},
      {{"pci", "add", "8086-100E"}, "'8086-100E' is not a vendor and device id"},
      {{"pci", "add", "808G:100E"}, "'808G:100E' is not"},
      {{"pci", "add", "8086:100E", "--config", "/nonexistent/board.bin"}, "cannot read the configuration file"},
      {{"pci", "add", "10EC:8139", "--config", shortFile}, "holds 40 bytes"},
      {{"pci", "add", "10EC:8139", "--config", otherFile}, "begins with the ids 10EC:8138, not 10EC:8139"},
      {{"pci", "remove", "8086"}, "'8086' is not"},
      {{"pci", "host", "maybe"}, "on or off expected"},
      {{"pci", "list", "extra"}, "unexpected argument 'extra'"},
      {{"pci", "list", "--config", shortFile}, "--config belongs to pci add"},
  };
  for (const auto& c : cases) {
    const RunResult r = winsys(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  std::ifstream in(std::filesystem::path(machineDir_) / "machine.ini");
  const std::string ini(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(ini.find("[PCI]\n8"), std::string::npos) << "no board was described";
}

// Exit code 1 is for a well-formed command that the machine cannot carry out; a malformed one
// exits with 2, as in the test above.
TEST_F(PciToolTest, FailuresExitWith1) {
  ASSERT_EQ(winsys({"pci", "add", "8086:100E"}).exitCode, 0);
  const RunResult twice = winsys({"pci", "add", "8086:100E"});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("8086:100E is described already"), std::string::npos) << twice.err;
  const RunResult missing = winsys({"pci", "remove", "1234:5678"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no board 1234:5678"), std::string::npos) << missing.err;
  // Built by hand, because winsys() would name the machine made in SetUp. The folder "none" is
  // never created.
  const RunResult noMachine = runCommand(shellQuoted(kTool) + " --machine " + shellQuoted((temp_.path() / "none").string()) +
                                         " pci list");
  EXPECT_EQ(noMachine.exitCode, 1);
}

}  // namespace
