// The hardware tree in the registry follows the bus: key names and values
// on each family, updates at once on add and remove, and a rebuild that
// removes what is gone and keeps everything else.
#include "pci_test_support.h"
#include "winsys/devices.h"

namespace {
using namespace pci_test;
using namespace winsys;

// A network board with a subsystem and revision worth seeing in the keys.
std::vector<std::uint8_t> networkBoard() {
  // The 64 bytes are a standard PCI configuration header, whose numbers are stored low byte first:
  // 0x86, 0x80 is vendor 8086. The key names put the subsystem's id before its vendor, so
  // 15AD:0750 appears as SUBSYS_075015AD.
  std::vector<std::uint8_t> h(64, 0);
  h[0] = 0x86; h[1] = 0x80; h[2] = 0x0E; h[3] = 0x10;  // 8086:100E
  h[8] = 0x02;                                         // revision
  h[9] = 0x00; h[10] = 0x00; h[11] = 0x02;             // class 02 00 00
  h[0x2C] = 0xAD; h[0x2D] = 0x15; h[0x2E] = 0x50; h[0x2F] = 0x07;  // subsystem 15AD:0750
  return h;
}

// The tests change the bus through the device calls and then read the registry directly, so they
// see what a program on the machine would see. The string receives the reason of a failed call for
// the assertion's message.
class HardwareTreeTest : public PciFixture {
 protected:
  std::string error_;
};

TEST_F(HardwareTreeTest, The95FamilyTree) {
  auto machine = makeMachine(OsPreset::Win98);
  // Without the host's own devices the first board added takes slot 0, which the DEV_00 in the
  // expected key depends on.
  ASSERT_EQ(setPciHostDevices(*machine, false, &error_), ERROR_SUCCESS) << error_;
  const auto board = networkBoard();
  ASSERT_EQ(addPciBoard(*machine, 0x8086, 0x100E, &board, &error_), ERROR_SUCCESS) << error_;

  // The path has two levels: the board's ids name the device, and its place on the bus names the
  // instance below it.
  const std::string key = "Enum\\PCI\\VEN_8086&DEV_100E&SUBSYS_075015AD&REV_02\\BUS_00&DEV_00&FUNC_00";
  ASSERT_TRUE(keyExists(*machine, key));
  EXPECT_EQ(subKeyNames(*machine, "Enum\\PCI"), std::vector<std::string>{"VEN_8086&DEV_100E&SUBSYS_075015AD&REV_02"});
  // An ASSERT cannot be used in a lambda that returns a value, so a missing value is reported and
  // read as empty text, and the comparison then fails without touching an empty optional.
  auto text = [&](const char* name) {
    auto value = regValue(*machine, key, name);
    EXPECT_TRUE(value) << name;
    if (!value) return std::string();
    EXPECT_EQ(value->type, REG_SZ) << name;
    return regValueAsString(*value);
  };
  // The 95 family keeps the list as one string joined by commas, from the most specific id to the
  // least.
  EXPECT_EQ(text("HardwareID"),
            "PCI\\VEN_8086&DEV_100E&SUBSYS_075015AD&REV_02,PCI\\VEN_8086&DEV_100E&SUBSYS_075015AD,"
            "PCI\\VEN_8086&DEV_100E&REV_02,PCI\\VEN_8086&DEV_100E");
  // CC_020000 is the whole class code and CC_0200 leaves out its last byte, the programming
  // interface.
  EXPECT_EQ(text("CompatibleIDs"), "PCI\\VEN_8086&CC_020000,PCI\\VEN_8086&CC_0200,PCI\\CC_020000,PCI\\CC_0200");
  EXPECT_EQ(text("Class"), "Net");
  EXPECT_EQ(text("DeviceDesc"), "82540EM Gigabit Ethernet Controller") << "the name pci.ids gives";
  EXPECT_EQ(text("Mfg"), "Intel Corporation");
  EXPECT_FALSE(regValue(*machine, key, "ClassGUID")) << "an NT family value";
}

TEST_F(HardwareTreeTest, TheNtFamilyTree) {
  auto machine = makeMachine(OsPreset::W2k);
  ASSERT_EQ(setPciHostDevices(*machine, false, &error_), ERROR_SUCCESS) << error_;
  const auto board = networkBoard();
  // This board goes in first so that the network board lands in slot 1; in slot 0 its instance
  // name would end in 00 and show nothing about the slot's part in it.
  ASSERT_EQ(addPciBoard(*machine, 0x1234, 0x5678, nullptr, &error_), ERROR_SUCCESS) << error_;
  ASSERT_EQ(addPciBoard(*machine, 0x8086, 0x100E, &board, &error_), ERROR_SUCCESS) << error_;

  const std::string branch = "SYSTEM\\CurrentControlSet\\Enum\\PCI";
  EXPECT_FALSE(keyExists(*machine, "Enum\\PCI")) << "the 95 family's place";
  const std::string device = branch + "\\VEN_8086&DEV_100E&SUBSYS_075015AD&REV_02";
  const auto instances = subKeyNames(*machine, device);
  ASSERT_EQ(instances.size(), 1u);
  // The bus's id prefix, then slot 1 function 0 as slot*8+function in hex.
  EXPECT_EQ(instances[0].substr(0, 2), "3&");
  EXPECT_EQ(instances[0].substr(instances[0].size() - 5), "&0&08") << instances[0];
  const std::string key = device + "\\" + instances[0];
  // The NT family stores the same kind of list as REG_MULTI_SZ, one string per id, so the type is
  // checked along with the content.
  auto multi = [&](const char* name) {
    auto value = regValue(*machine, key, name);
    EXPECT_TRUE(value) << name;
    if (!value) return std::vector<std::string>();
    EXPECT_EQ(value->type, REG_MULTI_SZ) << name;
    return regMultiStrings(*value);
  };
  // Compared with the 95 family, the class code forms take the last two places here, and the
  // REV_02 and plain device forms move to CompatibleIDs.
  EXPECT_EQ(multi("HardwareID"), (std::vector<std::string>{"PCI\\VEN_8086&DEV_100E&SUBSYS_075015AD&REV_02",
                                                           "PCI\\VEN_8086&DEV_100E&SUBSYS_075015AD",
                                                           "PCI\\VEN_8086&DEV_100E&CC_020000",
                                                           "PCI\\VEN_8086&DEV_100E&CC_0200"}));
  EXPECT_EQ(multi("CompatibleIDs"),
            (std::vector<std::string>{"PCI\\VEN_8086&DEV_100E&REV_02", "PCI\\VEN_8086&DEV_100E",
                                      "PCI\\VEN_8086&CC_020000", "PCI\\VEN_8086&CC_0200", "PCI\\VEN_8086",
                                      "PCI\\CC_020000", "PCI\\CC_0200"}));
  EXPECT_EQ(regValueAsString(*regValue(*machine, key, "Class")), "Net");
  EXPECT_EQ(regValueAsString(*regValue(*machine, key, "ClassGUID")), "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(regValueAsString(*regValue(*machine, key, "LocationInformation")), "PCI bus 0, device 1, function 0");
  EXPECT_EQ(regValueAsString(*regValue(*machine, key, "Mfg")), "Intel Corporation");

  // The default header of an unknown vendor: a network board all the same.
  const auto unknown = subKeyNames(*machine, branch + "\\VEN_1234&DEV_5678&SUBSYS_56781234&REV_00");
  // With no header given, the subsystem repeats the board's own ids, 5678 and then 1234, and the
  // revision is 00.
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(regValueAsString(*regValue(*machine, branch + "\\VEN_1234&DEV_5678&SUBSYS_56781234&REV_00\\" + unknown[0],
                                       "Class")),
            "Net");
}

TEST_F(HardwareTreeTest, RemoveAndRebuildFollowTheBusAndKeepTheRest) {
  auto machine = makeMachine(OsPreset::Win98);
  ASSERT_EQ(setPciHostDevices(*machine, false, &error_), ERROR_SUCCESS) << error_;
  ASSERT_EQ(addPciBoard(*machine, 0x8086, 0x100E, nullptr, &error_), ERROR_SUCCESS) << error_;
  ASSERT_EQ(addPciBoard(*machine, 0x10EC, 0x8139, nullptr, &error_), ERROR_SUCCESS) << error_;
  const std::string first = "Enum\\PCI\\VEN_8086&DEV_100E&SUBSYS_100E8086&REV_00\\BUS_00&DEV_00&FUNC_00";
  // The second board starts in slot 1, so its instance key has to change its name once the first
  // board is gone.
  const std::string second = "Enum\\PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_00\\BUS_00&DEV_01&FUNC_00";
  ASSERT_TRUE(keyExists(*machine, first));
  ASSERT_TRUE(keyExists(*machine, second));

  // What a driver installation and other enumerators put there stays.
  Registry& registry = machine->registry();
  HKEY raw = 0;
  // Root stands beside PCI under Enum, so this key would be lost if an update cleared more than
  // the PCI branch.
  ASSERT_EQ(registry.createKey(HKEY_LOCAL_MACHINE, "Enum\\Root\\*PNP0C01\\0000", 0, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  registry.closeKey(raw);
  ASSERT_EQ(registry.openKey(HKEY_LOCAL_MACHINE, second, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  ASSERT_EQ(registry.setValue(raw, "Driver", REG_SZ, regString("Net\\0000")), ERROR_SUCCESS);
  registry.closeKey(raw);

  // Removing the first moves the second into slot 0 at once.
  ASSERT_EQ(removePciBoard(*machine, 0x8086, 0x100E, &error_), ERROR_SUCCESS) << error_;
  // The path stops at the device level: removing the last instance must take the device's key with
  // it and not leave it empty.
  EXPECT_FALSE(keyExists(*machine, "Enum\\PCI\\VEN_8086&DEV_100E&SUBSYS_100E8086&REV_00"));
  EXPECT_FALSE(keyExists(*machine, second));
  EXPECT_TRUE(keyExists(*machine, "Enum\\PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_00\\BUS_00&DEV_00&FUNC_00"));
  EXPECT_TRUE(keyExists(*machine, "Enum\\Root\\*PNP0C01\\0000"));

  // A stale entry (a board taken out while the machine was off) goes at the
  // rebuild; the values a driver added to a board still there stay.
  ASSERT_EQ(registry.createKey(HKEY_LOCAL_MACHINE, "Enum\\PCI\\VEN_AAAA&DEV_BBBB&SUBSYS_00000000&REV_00\\BUS_00&DEV_05&FUNC_00",
                               0, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  registry.closeKey(raw);
  const std::string kept = "Enum\\PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_00\\BUS_00&DEV_00&FUNC_00";
  ASSERT_EQ(registry.openKey(HKEY_LOCAL_MACHINE, kept, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  ASSERT_EQ(registry.setValue(raw, "Driver", REG_SZ, regString("Net\\0001")), ERROR_SUCCESS);
  // Class is a value the tree writes itself and Driver is not. After the rebuild the wrong Class
  // must be Net again while Driver is untouched, so the board's key cannot simply be deleted and
  // made anew from the bus.
  ASSERT_EQ(registry.setValue(raw, "Class", REG_SZ, regString("Wrong")), ERROR_SUCCESS);
  registry.closeKey(raw);
  ASSERT_EQ(rebuildPciHardwareTree(*machine, &error_), ERROR_SUCCESS) << error_;
  EXPECT_FALSE(keyExists(*machine, "Enum\\PCI\\VEN_AAAA&DEV_BBBB&SUBSYS_00000000&REV_00"));
  EXPECT_EQ(regValueAsString(*regValue(*machine, kept, "Driver")), "Net\\0001");
  EXPECT_EQ(regValueAsString(*regValue(*machine, kept, "Class")), "Net");
  EXPECT_TRUE(keyExists(*machine, "Enum\\Root\\*PNP0C01\\0000"));

  // A restart rebuilds it too.
  ASSERT_EQ(registry.createKey(HKEY_LOCAL_MACHINE, "Enum\\PCI\\VEN_CCCC&DEV_DDDD&SUBSYS_00000000&REV_00\\BUS_00&DEV_06&FUNC_00",
                               0, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  registry.closeKey(raw);
  // The stale key was written straight into the registry and no rebuild is called here, so only
  // the restart can have removed it.
  restartMachine(*machine);
  EXPECT_FALSE(keyExists(*machine, "Enum\\PCI\\VEN_CCCC&DEV_DDDD&SUBSYS_00000000&REV_00"));
}

TEST_F(HardwareTreeTest, ANewMachineHasItsHostsBoardsInTheTree) {
  auto machine = makeMachine(OsPreset::W2k);
  const auto bus = pciBoards(*machine);
  // Nothing is set or added here, so the tree must come from making the machine. Instances are
  // counted instead of device keys because two identical boards share one device key: two equal
  // boards give one device with two instances. On a host without PCI boards both sides are 0.
  std::size_t instances = 0;
  for (const auto& device : subKeyNames(*machine, "SYSTEM\\CurrentControlSet\\Enum\\PCI"))
    instances += subKeyNames(*machine, "SYSTEM\\CurrentControlSet\\Enum\\PCI\\" + device).size();
  EXPECT_EQ(instances, bus.size());
}

}  // namespace
