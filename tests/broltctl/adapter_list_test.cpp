// Adapter listing: display names from what the system knows of the hardware,
// the service's configuration file and the adapters a machine describes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "adapter_list.h"
#include "service_config.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;

// A miniature /sys: class/net/<if> entries whose device links lead into a
// devices/ tree with PCI and virtio nodes.
class FakeSysfs {
 public:
  // The process id keeps test programs running side by side apart, and remove_all clears what an
  // earlier run left. Within one process the path is always the same, so only one FakeSysfs may
  // exist at a time: a second would delete the first one's tree.
  FakeSysfs() {
    root_ = fs::temp_directory_path() / ("broltctl-sysfs-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bus/pci/drivers/e1000e");
    fs::create_directories(root_ / "bus/pci/drivers/virtio-pci");
    fs::create_directories(root_ / "bus/virtio/drivers/virtio_net");
    fs::create_directories(root_ / "bus/pci");
    fs::create_directories(root_ / "bus/virtio");
    fs::create_directories(root_ / "bus/usb");
    fs::create_directories(root_ / "class/net");
    fs::create_directories(root_ / "class/misc");
  }
  ~FakeSysfs() { fs::remove_all(root_); }

  // Builds a PCI node with its id files and links. An empty driver leaves the driver link out, as
  // for a card no driver has claimed; otherwise the name should be one of the driver folders made
  // in the constructor, or the link leads nowhere.
  fs::path pciDevice(const std::string& slot, const std::string& vendor, const std::string& device,
                     const std::string& driver) {
    const fs::path dir = root_ / "devices/pci0000:00" / slot;
    fs::create_directories(dir);
    write(dir / "vendor", vendor);
    write(dir / "device", device);
    fs::create_directory_symlink(root_ / "bus/pci", dir / "subsystem");
    if (!driver.empty()) fs::create_directory_symlink(root_ / "bus/pci/drivers" / driver, dir / "driver");
    return dir;
  }
  // Nests a virtio node below a PCI one. Its device id 0x0001 differs on purpose from the 0x1041
  // the tests give the PCI parent, so a name built from the wrong node shows up in the expected
  // text.
  fs::path virtioUnder(const fs::path& pci) {
    const fs::path dir = pci / "virtio0";
    fs::create_directories(dir);
    write(dir / "vendor", "0x1af4");
    write(dir / "device", "0x0001");
    fs::create_directory_symlink(root_ / "bus/virtio", dir / "subsystem");
    fs::create_directory_symlink(root_ / "bus/virtio/drivers/virtio_net", dir / "driver");
    return dir;
  }
  // A USB network adapter's interface node, under a USB controller on PCI.
  fs::path usbDevice(const std::string& port) {
    // The node has no vendor or device file, only a subsystem link into bus/, which is enough for
    // the interface to be listed without being named.
    const fs::path dir = root_ / "devices/pci0000:00/0000:00:14.0/usb1" / port;
    fs::create_directories(dir);
    fs::create_directory_symlink(root_ / "bus/usb", dir / "subsystem");
    return dir;
  }
  // A class device (no bus device although it sits below one).
  fs::path classDevice(const std::string& name) {
    const fs::path dir = root_ / "devices/pci0000:00/0000:00:06.0/misc" / name;
    fs::create_directories(dir);
    // The link leads into class/ instead of bus/. The path alone, which runs through a PCI slot,
    // must not make the interface count as hardware.
    fs::create_directory_symlink(root_ / "class/misc", dir / "subsystem");
    return dir;
  }
  // Under devices/virtual although its subsystem link names a bus.
  fs::path virtualOnBus(const std::string& name) {
    // The opposite case to classDevice: the link looks right, but the place in the tree does not.
    const fs::path dir = root_ / "devices/virtual/net-sim" / name;
    fs::create_directories(dir);
    fs::create_directory_symlink(root_ / "bus/pci", dir / "subsystem");
    return dir;
  }
  // Writes the files an interface folder holds. Without a device there is no device link, which is
  // how the tests model loopback, veth, bridge and tunnel interfaces.
  void interface(const std::string& name, int type, const std::string& address, int index,
                 const fs::path& device = {}) {
    const fs::path dir = root_ / "class/net" / name;
    fs::create_directories(dir);
    write(dir / "type", std::to_string(type));
    write(dir / "address", address);
    write(dir / "ifindex", std::to_string(index));
    if (!device.empty()) fs::create_directory_symlink(device, dir / "device");
  }
  // The first database path does not exist, so each lookup with the database also checks that a
  // missing file is passed over for the next one. Without the database the list is empty and names
  // must fall back to the numeric ids.
  HostPaths paths(bool withDatabase = true) const {
    HostPaths paths;
    paths.sysClassNet = root_ / "class/net";
    paths.pciIds = {};
    if (withDatabase) paths.pciIds = {root_ / "missing.ids", fs::path(BROLTCTL_TEST_FIXTURES) / "pci.ids"};
    return paths;
  }

 private:
  // The stream is a temporary, so the file is flushed and closed before the function returns. The
  // line break at the end must not find its way into the values that are read back.
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }
  fs::path root_;
};

// One hardware setup and the name it should get. With virtio set, the interface hangs on a virtio
// node below the PCI device instead of on the PCI device itself.
struct NameCase {
  const char* description;
  std::string vendor, device, driver;
  bool virtio;
  bool database;
  std::string expected;
};

TEST(HardwareDisplayName, FromWhatTheSystemKnows) {
  const NameCase cases[] = {
      {"known device", "0x8086", "0x10d3", "e1000e", false, true, "Intel Corporation 82574L Gigabit Network Connection"},
      {"virtio behind PCI", "0x1af4", "0x1041", "virtio-pci", true, true, "Red Hat, Inc. Virtio 1.0 network device"},
      {"vendor known, device not", "0xabcd", "0x0001", "", false, true,
       "Vendor Without Listed Devices network adapter (PCI abcd:0001)"},
      {"no database", "0x8086", "0x10d3", "e1000e", false, false, "Network adapter PCI 8086:10d3 (e1000e)"},
      {"no database, virtio", "0x1af4", "0x1041", "virtio-pci", true, false,
       "Network adapter PCI 1af4:1041 (virtio_net)"},
  };
  for (const NameCase& c : cases) {
    // Declared inside the loop so that each case starts from an empty tree; the previous one is
    // removed at the end of its round.
    FakeSysfs sysfs;
    fs::path device = sysfs.pciDevice("0000:00:03.0", c.vendor, c.device, c.driver);
    // From here the interface's device link leads to the virtio node. The expected text \"PCI
    // 1af4:1041 (virtio_net)\" then takes its ids from the PCI parent but its driver from the
    // virtio node.
    if (c.virtio) device = sysfs.virtioUnder(device);
    sysfs.interface("eth0", 1, "02:fc:00:00:00:01", 2, device);
    EXPECT_EQ(hardwareDisplayName("eth0", sysfs.paths(c.database)), c.expected) << c.description;
  }
}

TEST(HardwareDisplayName, InterfacesWithoutHardware) {
  FakeSysfs sysfs;
  // Neither interface has a device link. Type 772 gives the fixed loopback name, while type 1
  // falls back to a name made from the interface's own.
  sysfs.interface("lo", 772, "00:00:00:00:00:00", 1);
  sysfs.interface("zz-not-on-this-host", 1, "02:00:00:00:00:09", 40);
  EXPECT_EQ(hardwareDisplayName("lo", sysfs.paths()), "Loopback adapter");
  EXPECT_EQ(hardwareDisplayName("zz-not-on-this-host", sysfs.paths()), "Network adapter zz-not-on-this-host");
}

TEST(PciDatabase, LooksUpOnlyInTheVendorsBlock) {
  const std::vector<fs::path> db = {fs::path(BROLTCTL_TEST_FIXTURES) / "pci.ids"};
  EXPECT_EQ(lookupPciName(db, 0x8086, 0x100e).device, "82540EM Gigabit Ethernet Controller");
  EXPECT_EQ(lookupPciName(db, 0x1af4, 0x1000).vendor, "Red Hat, Inc.");
  // The id 10d3 is listed under vendor 8086, as the test above shows, so a search that ran on past
  // the end of the 1af4 block, or ignored the vendor, could return a wrong name here.
  EXPECT_EQ(lookupPciName(db, 0x1af4, 0x10d3).device, "") << "another vendor's device id";
  EXPECT_EQ(lookupPciName(db, 0x1028, 0x002e).vendor, "") << "subsystem lines are no vendors";
  // A database that cannot be opened gives empty names, not an error.
  EXPECT_EQ(lookupPciName({"/nonexistent/pci.ids"}, 0x8086, 0x100e).vendor, "");
}

TEST(ListAdapters, HostAdaptersWithConfigurationAndDescribedOnes) {
  FakeSysfs sysfs;
  const fs::path nic = sysfs.pciDevice("0000:00:03.0", "0x8086", "0x10d3", "e1000e");
  // Same vendor and device ids as the first card, so both get the same database name and the
  // second must be told apart by a number.
  const fs::path nic2 = sysfs.pciDevice("0000:00:04.0", "0x8086", "0x10d3", "e1000e");
  sysfs.interface("eth0", 1, "02:fc:00:00:00:01", 2, nic);
  sysfs.interface("eth1", 1, "02:fc:00:00:00:02", 3, nic2);
  sysfs.interface("lo", 772, "00:00:00:00:00:00", 1);
  ServiceConfig config;
  // Set for eth1 alone; eth0 has no entry and must come out as false.
  config.ieee8021p["eth1"] = true;
  DescribedAdapter test;
  test.name = "test0";
  test.displayName = "Test adapter";
  test.ipv4 = {{192, 168, 1, 5}};
  config.adapters.push_back(test);

  const std::vector<Adapter> adapters = listAdapters(config, sysfs.paths());
  // The size is asserted first because the lines below index the list. Host adapters come first
  // and described ones after them.
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].name, "eth0");
  EXPECT_EQ(adapters[0].displayName, "Intel Corporation 82574L Gigabit Network Connection");
  EXPECT_EQ(adapters[1].displayName, "Intel Corporation 82574L Gigabit Network Connection #2")
      << "a second identical card is numbered";
  EXPECT_TRUE(adapters[0].supported);
  EXPECT_FALSE(adapters[0].ieee8021p);
  EXPECT_TRUE(adapters[1].ieee8021p);
  EXPECT_EQ(adapters[0].node[5], 0x01);
  EXPECT_EQ(adapters[0].ifindex, 2);
  EXPECT_EQ(adapters[2].name, "test0") << "the loopback is left out";
  EXPECT_EQ(adapters[2].ipv4.size(), 1u);
  // No host interface is called test0, so there is no index to take over and it stays 0.
  EXPECT_EQ(adapters[2].ifindex, 0);

  // Hiding the host's adapters leaves only the described one.
  config.hostAdapters = false;
  EXPECT_EQ(listAdapters(config, sysfs.paths()).size(), 1u);
}

// A described adapter named like a host interface that is not listed by
// itself (a veth) still takes its place and counts its frames.
TEST(ListAdapters, DescribedAdapterOverAnUnlistedInterfaceKeepsItsFrames) {
  FakeSysfs sysfs;
  // Neither interface has a device link, so neither is listed by itself. veth1 is there to show
  // that describing veth0 does not bring in its neighbour.
  sysfs.interface("veth0", 1, "02:fc:00:00:00:07", 9);
  sysfs.interface("veth1", 1, "02:fc:00:00:00:08", 10);
  ServiceConfig config;
  DescribedAdapter described;
  described.name = "veth0";
  described.displayName = "Lab adapter";
  config.adapters.push_back(described);
  const std::vector<Adapter> adapters = listAdapters(config, sysfs.paths());
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].name, "veth0");
  EXPECT_EQ(adapters[0].displayName, "Lab adapter");
  // The name and display name come from the description, the index from the host interface of the
  // same name.
  EXPECT_EQ(adapters[0].ifindex, 9);

  config.hostAdapters = false;
  ASSERT_EQ(listAdapters(config, sysfs.paths()).size(), 1u);
  EXPECT_EQ(listAdapters(config, sysfs.paths())[0].ifindex, 0) << "HostAdapters=0 hides the host's interfaces";
}

// "name+" for a supported adapter, "name-" for one that is not, in list order.
std::string listed(const std::vector<Adapter>& adapters) {
  std::string text;
  for (const Adapter& adapter : adapters)
    text += (text.empty() ? "" : " ") + adapter.name + (adapter.supported ? "+" : "-");
  return text;
}

// Host interfaces of every kind against what the configuration names: bus-
// backed Ethernet adapters are listed by themselves, anything else only when
// named; a named interface is supported when it is Ethernet.
TEST(ListAdapters, BusBackedEthernetAndWhatTheConfigurationNames) {
  FakeSysfs sysfs;
  // The values written to each interface's type file. Only kEther interfaces carry a \"+\" in the
  // expected lists below.
  constexpr int kEther = 1, kInfiniband = 32, kLoopback = 772, kNone = 65534;
  sysfs.interface("eth-pci", kEther, "02:fc:00:00:00:01", 2,
                  sysfs.pciDevice("0000:00:03.0", "0x8086", "0x10d3", "e1000e"));
  sysfs.interface("eth-virtio", kEther, "02:fc:00:00:00:02", 3,
                  sysfs.virtioUnder(sysfs.pciDevice("0000:00:04.0", "0x1af4", "0x1041", "virtio-pci")));
  sysfs.interface("eth-usb", kEther, "02:fc:00:00:00:03", 4, sysfs.usbDevice("1-1:1.0"));
  sysfs.interface("eth-nolink", kEther, "02:fc:00:00:00:04", 5);
  sysfs.interface("eth-classdev", kEther, "02:fc:00:00:00:05", 6, sysfs.classDevice("sim0"));
  sysfs.interface("eth-virtual", kEther, "02:fc:00:00:00:06", 7, sysfs.virtualOnBus("sim1"));
  // A PCI device like eth-pci, but not Ethernet. It separates the two conditions: sitting on a bus
  // is not enough to be listed unasked, and being named does not make it supported.
  sysfs.interface("ib0", kInfiniband, "00:00:00:00:00:00", 8,
                  sysfs.pciDevice("0000:00:05.0", "0x15b3", "0x1003", ""));
  sysfs.interface("lo", kLoopback, "00:00:00:00:00:00", 1);
  sysfs.interface("veth0", kEther, "02:fc:00:00:00:07", 9);
  sysfs.interface("br0", kEther, "02:fc:00:00:00:08", 10);
  sysfs.interface("ifb0", kEther, "02:fc:00:00:00:09", 11);
  // The address file holds nothing but a line break, and the interface must still be listed when
  // named.
  sysfs.interface("tun0", kNone, "", 12);
  sysfs.interface("tap0", kEther, "02:fc:00:00:00:0a", 13);

  struct Case {
    const char* description;
    bool hostAdapters;
    std::vector<std::string> include;
    const char* expected;
  };
  // The expected lists are in name order, not in the order the interfaces were made: eth-usb
  // stands before eth-virtio. In the pattern case \"br?\" brings in br0, \"t[au][pn]*\" brings in
  // tap0 and tun0, and \"*b0\" brings in ib0 and ifb0. An adapter that is both found by itself and
  // matched by a pattern appears once, as eth-pci does under \"*\".
  const Case cases[] = {
      {"no configuration", true, {}, "eth-pci+ eth-usb+ eth-virtio+"},
      {"a name of no interface", true, {"wlan9"}, "eth-pci+ eth-usb+ eth-virtio+"},
      {"naming some", true, {"lo", "veth0", "tun0", "eth-nolink"},
       "eth-nolink+ eth-pci+ eth-usb+ eth-virtio+ lo- tun0- veth0+"},
      {"patterns", true, {"br?", "t[au][pn]*", "*b0"}, "br0+ eth-pci+ eth-usb+ eth-virtio+ ib0- ifb0+ tap0+ tun0-"},
      {"every interface", true, {"*"},
       "br0+ eth-classdev+ eth-nolink+ eth-pci+ eth-usb+ eth-virtio+ eth-virtual+ ib0- ifb0+ lo- tap0+ tun0- "
       "veth0+"},
      {"host adapters hidden, names still listed", false, {"veth0", "eth-pci"}, "eth-pci+ veth0+"},
      {"host adapters hidden, nothing named", false, {}, ""},
  };
  for (const Case& c : cases) {
    ServiceConfig config;
    config.hostAdapters = c.hostAdapters;
    config.includeInterfaces = c.include;
    EXPECT_EQ(listed(listAdapters(config, sysfs.paths())), c.expected) << c.description;
  }
}

TEST(ListAdapters, TheRealHostListsItsLoopbackOnlyWhenNamed) {
  ServiceConfig config;
  // Reads the real system, so only properties that hold on whatever host runs the test are
  // checked; the list may well be empty here.
  for (const Adapter& adapter : listAdapters(config)) {
    EXPECT_NE(adapter.name, "lo");
    EXPECT_TRUE(adapter.supported) << adapter.name << ": only Ethernet adapters are found unasked";
  }
  config.includeInterfaces = {"lo"};
  bool sawLoopback = false;
  for (const Adapter& adapter : listAdapters(config)) {
    EXPECT_FALSE(adapter.displayName.empty()) << adapter.name;
    // Six is the most addresses an adapter may have, the same limit the configuration file
    // enforces.
    EXPECT_LE(adapter.ipv4.size(), 6u) << adapter.name;
    if (adapter.name == "lo") {
      sawLoopback = true;
      EXPECT_FALSE(adapter.supported);
      // Must stop the test when empty, since the next line reads the first address.
      ASSERT_FALSE(adapter.ipv4.empty());
      EXPECT_EQ(adapter.ipv4[0][0], 127);
    }
  }
  // Without this the loop would pass silently if naming the loopback had no effect.
  EXPECT_TRUE(sawLoopback);
}

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override { file_ = fs::temp_directory_path() / ("broltctl-config-" + std::to_string(getpid()) + ".ini"); }
  void TearDown() override { fs::remove(file_); }
  // Replaces the file's text and loads it. The temporary stream is closed at the end of its
  // statement, so the whole text is on disk before the loader opens it.
  bool load(const std::string& text, ServiceConfig* config, std::string* error) {
    std::ofstream(file_) << text;
    return loadServiceConfig(file_, config, error);
  }
  fs::path file_;
};

TEST_F(ConfigFile, ReadsEverySetting) {
  ServiceConfig config;
  std::string error;
  // The empty IncludeInterfaces line in the middle neither fails nor clears the names before it,
  // and the space after the comma is dropped. Node is written with colons here and with dashes in
  // the access permission test; both forms are accepted.
  ASSERT_TRUE(load("; comment\n[Service]\nHostAdapters=no\nLingerMs=250\n"
                   "IncludeInterfaces=veth-a*, br0\nIncludeInterfaces=\nIncludeInterfaces=lo\n"
                   "[Ieee8021p]\neth0=1\neth1=0\n"
                   "[Adapter test0]\nDisplayName=Test adapter\nNode=02:00:00:00:00:07\n"
                   "IPv4=10.0.0.1,10.0.0.2\nSupported=0\nIeee8021p=1\n",
                   &config, &error))
      << error;
  EXPECT_FALSE(config.hostAdapters);
  EXPECT_EQ(config.lingerMs, 250u);
  EXPECT_EQ(config.includeInterfaces, (std::vector<std::string>{"veth-a*", "br0", "lo"})) << "the lines add up";
  EXPECT_TRUE(config.ieee8021p.at("eth0"));
  EXPECT_FALSE(config.ieee8021p.at("eth1"));
  ASSERT_EQ(config.adapters.size(), 1u);
  EXPECT_EQ(config.adapters[0].displayName, "Test adapter");
  EXPECT_EQ(config.adapters[0].node[5], 7);
  EXPECT_EQ(config.adapters[0].ipv4.size(), 2u);
  EXPECT_FALSE(config.adapters[0].supported);
  EXPECT_TRUE(config.adapters[0].ieee8021p);
}

// A file that does not exist counts as success, unlike one with a bad line, so a service without
// configuration runs with the host's adapters listed.
TEST_F(ConfigFile, MissingFileGivesDefaults) {
  ServiceConfig config;
  std::string error;
  EXPECT_TRUE(loadServiceConfig(file_.string() + ".absent", &config, &error));
  EXPECT_TRUE(config.hostAdapters);
  EXPECT_TRUE(config.includeInterfaces.empty());
  EXPECT_TRUE(config.adapters.empty());
}

TEST_F(ConfigFile, BadLinesNameTheLineAndTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"[Service]\nLingerMs=-1\n", ":2: LingerMs must be a number"},
      {"[Service]\nColour=blue\n", ":2: unknown setting 'Colour' in [Service]"},
      {"[Service]\nRemoteAccess=1\n", ":2: unknown setting 'RemoteAccess' in [Service]"},
      {"HostAdapters=1\n", ":1: 'HostAdapters' stands before any section"},
      {"[Nonsense]\n", ":1: unknown section [Nonsense]"},
      {"[Service\n", ":1: section header without ']'"},
      {"[Adapter x]\nNode=02-00-00\n", ":2: Node must be six hexadecimal bytes"},
      {"[Adapter x]\nIPv4=10.0.0.300\n", ":2: '10.0.0.300' is no IPv4 address"},
      {"[Adapter x]\nIPv4=1.1.1.1,1.1.1.2,1.1.1.3,1.1.1.4,1.1.1.5,1.1.1.6,1.1.1.7\n", ":2: an adapter has at most 6"},
      {"[Adapter ]\n", ":1: adapter name must have 1 to 255 characters"},
      {"[Service]\njust words\n", ":2: expected 'name=value'"},
      {"[Service]\nIncludeInterfaces=veth0,,br0\n", ":2: IncludeInterfaces has an empty entry"},
      {"[Service]\nIncludeInterfaces=veth0,\n", ":2: IncludeInterfaces has an empty entry"},
      {"[Service]\nIncludeInterfaces=eth0:1\n", ":2: 'eth0:1' in IncludeInterfaces is no interface name"},
      {"[Service]\nIncludeInterfaces=lo, my veth\n", ":2: 'my veth' in IncludeInterfaces is no interface name"},
      {"[Service]\nIncludeInterfaces=../eth0\n", ":2: '../eth0' in IncludeInterfaces is no interface name"},
      {"[Service]\nIncludeInterfaces=..\n", ":2: '..' in IncludeInterfaces is no interface name"},
  };
  for (const auto& [text, message] : cases) {
    ServiceConfig config;
    std::string error;
    EXPECT_FALSE(load(text, &config, &error)) << text;
    // Searching for the path joined to the message checks that the file's name stands directly
    // before the line number.
    EXPECT_NE(error.find(file_.string() + message), std::string::npos) << error;
  }
  // Longer than any interface name or useful pattern.
  ServiceConfig config;
  std::string error;
  // One character over the limit of 255. The start of the name and the reason are looked for
  // separately, so how much of the long name the message quotes is left open.
  EXPECT_FALSE(load("[Service]\nIncludeInterfaces=" + std::string(256, 'v') + "\n", &config, &error));
  EXPECT_NE(error.find(file_.string() + ":2: 'vvvv"), std::string::npos) << error;
  EXPECT_NE(error.find("in IncludeInterfaces is longer than 255 characters"), std::string::npos) << error;
}

}  // namespace
}  // namespace broltctl
