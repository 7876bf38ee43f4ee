/*
 * Builds the list of network adapters from the host's interfaces in sysfs and from the adapters
 * described in the configuration. Host interfaces are collected first and given their IPv4
 * addresses, then described adapters replace those of the same name or are appended, then
 * configured flags are applied, and repeated display names are numbered last. Display names come
 * from a chain of sources, from the PCI name database through the driver down to the interface
 * name. The small file helpers turn a missing file into empty text or false, which moves the chain
 * to its next source.
 */
#include "adapter_list.h"

#include <fnmatch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>

namespace broltctl {
namespace fs = std::filesystem;
namespace {

// A file that is missing or cannot be read gives an empty string, which callers treat as "not
// known".
std::string readFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Accepts text with or without the prefix: "0x8086" and "8086" both give 0x8086. The whole text
// has to be hex digits and fit 16 bits; otherwise, as for an empty file, the result is false and
// the value stays untouched.
bool readHex16(const fs::path& file, std::uint16_t* value) {
  std::string text = readFirstLine(file);
  if (text.rfind("0x", 0) == 0) text = text.substr(2);
  unsigned parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, 16);
  if (ec != std::errc() || end != text.data() + text.size() || parsed > 0xFFFF) return false;
  *value = static_cast<std::uint16_t>(parsed);
  return true;
}

// The driver entry is a symbolic link whose last path component is the driver's name. Without such
// a link the result is empty.
std::string driverOfDevice(const fs::path& deviceDir) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(deviceDir / "driver", ec);
  return ec ? std::string() : target.filename().string();
}

// The driver of an interface without a device (veth, bridge, ...), as ethtool
// reports it.
std::string driverFromEthtool(const std::string& interfaceName) {
  // The name needs room for its terminating zero, which comes from the zeroed request because only
  // the name's own bytes are copied.
  if (interfaceName.size() >= IFNAMSIZ) return {};
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName.c_str(), interfaceName.size());
  request.ifr_data = reinterpret_cast<char*>(&info);
  const int rc = ioctl(fd, SIOCETHTOOL, &request);
  close(fd);
  if (rc != 0) return {};
  info.driver[sizeof info.driver - 1] = '\0';
  return info.driver;
}

// The keys are driver names as ethtool reports them, hence the one with spaces. An unknown driver
// gives an empty string, so the caller can go on to a plainer name.
std::string virtualAdapterName(const std::string& driver) {
  static const std::map<std::string, std::string> kKnown = {
      {"veth", "Virtual Ethernet pair adapter"}, {"bridge", "Network bridge"},
      {"tun", "TUN/TAP virtual adapter"},         {"dummy", "Dummy network adapter"},
      {"ifb", "Intermediate functional block"},   {"bonding", "Bonded network adapter"},
      {"vxlan", "VXLAN tunnel adapter"},          {"macvlan", "MAC VLAN adapter"},
      {"802.1Q VLAN Support", "VLAN adapter"},
  };
  auto found = kKnown.find(driver);
  return found == kKnown.end() ? std::string() : found->second;
}

// The nearest PCI device at or above the interface's device.
bool findPciDevice(const fs::path& deviceLink, std::uint16_t* vendor, std::uint16_t* device, fs::path* where) {
  std::error_code ec;
  // Resolving the link first matters: parent_path then climbs the real device tree, not the
  // directories that hold the link.
  fs::path dir = fs::canonical(deviceLink, ec);
  if (ec) return false;
  // Looks at no more than six levels. For .../0000:00:03.0/virtio0 the first level belongs to the
  // virtio subsystem, and the second is the PCI device that is wanted.
  for (int depth = 0; depth < 6 && !dir.empty() && dir != dir.root_path(); ++depth, dir = dir.parent_path()) {
    const fs::path subsystem = fs::read_symlink(dir / "subsystem", ec);
    if (!ec && subsystem.filename() == "pci" && readHex16(dir / "vendor", vendor) &&
        readHex16(dir / "device", device)) {
      *where = dir;
      return true;
    }
  }
  return false;
}

// Four lower-case digits with leading zeros, so 0x15 becomes "0015". The name lookup compares this
// text directly with the database's keys.
std::string hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

bool readNode(const fs::path& file, std::array<std::uint8_t, 6>* node) {
  return parseNodeAddress(readFirstLine(file), node);
}

// The patterns are shell wildcards: "veth*" matches veth0. An empty list matches nothing.
bool namedByConfiguration(const std::string& interfaceName, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return fnmatch(pattern.c_str(), interfaceName.c_str(), 0) == 0;
  });
}

}  // namespace

// Tells hardware interfaces from software ones by where the device sits in sysfs. An interface
// without a device link cannot be resolved and counts as not backed by a bus.
bool isBusBacked(const fs::path& deviceLink) {
  std::error_code ec;
  const fs::path device = fs::canonical(deviceLink, ec);
  if (ec) return false;
  // Software devices that give their interfaces a parent keep it under
  // devices/virtual; no bus stands behind them.
  fs::path previous;
  // Looks for "devices" directly followed by "virtual", so a component called "virtual" elsewhere
  // in the path does not count.
  for (const fs::path& part : device) {
    if (previous == "devices" && part == "virtual") return false;
    previous = part;
  }
  // A bus device's subsystem is a bus (/sys/bus/pci); a class device's is
  // a class (/sys/class/...).
  const fs::path subsystem = fs::canonical(device / "subsystem", ec);
  return !ec && subsystem.parent_path().filename() == "bus";
}

// Tries the databases in order and takes the first that knows the vendor, even if it lacks the
// device; later files are then not asked. The device name may therefore be empty while the vendor
// is set.
PciName lookupPciName(const std::vector<fs::path>& databases, std::uint16_t vendor, std::uint16_t device) {
  const std::string vendorKey = hex4(vendor);
  const std::string deviceKey = hex4(device);
  for (const fs::path& file : databases) {
    std::ifstream in(file);
    if (!in) continue;
    PciName name;
    std::string line;
    bool inVendor = false;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] != '\t') {
        if (inVendor) break;  // the vendor's block is over
        // A vendor line has the id in columns 0 to 3, two separators, and the name from column 6,
        // as in "8086  Name". Device lines are the same shifted by one tab, so their name starts
        // at 7; lines with two tabs are subsystems and are passed over.
        if (line.size() > 6 && line.compare(0, 4, vendorKey) == 0 && line[4] == ' ') {
          inVendor = true;
          name.vendor = line.substr(6);
        } else if (line.rfind("C ", 0) == 0) {
          break;  // device classes follow the vendors
        }
      } else if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, deviceKey) == 0 &&
                 line[5] == ' ') {
        name.device = line.substr(7);
        break;
      }
    }
    if (!name.vendor.empty()) return name;
  }
  return {};
}

// Goes from the most exact name to the least: database name, PCI ids, driver, loopback, known
// virtual kind, and last the interface name, so the result is not empty even when sysfs tells
// nothing.
std::string hardwareDisplayName(const std::string& interfaceName, const HostPaths& paths) {
  const fs::path netDir = paths.sysClassNet / interfaceName;
  std::uint16_t vendor = 0, device = 0;
  fs::path pciDir;
  std::string driver = driverOfDevice(netDir / "device");
  if (findPciDevice(netDir / "device", &vendor, &device, &pciDir)) {
    const PciName name = lookupPciName(paths.pciIds, vendor, device);
    if (!name.device.empty()) return name.vendor + " " + name.device;
    const std::string ids = "PCI " + hex4(vendor) + ":" + hex4(device);
    if (!name.vendor.empty()) return name.vendor + " network adapter (" + ids + ")";
    // The interface's direct device may have no driver link while the PCI device above it has one.
    if (driver.empty()) driver = driverOfDevice(pciDir);
    return "Network adapter " + ids + (driver.empty() ? std::string() : " (" + driver + ")");
  }
  if (!driver.empty()) return "Network adapter (" + driver + ")";
  // The leading "0" keeps std::stoi from throwing on an empty line: a missing file reads as 0, and
  // "772" becomes "0772", still decimal 772.
  if (std::stoi("0" + readFirstLine(netDir / "type")) == ARPHRD_LOOPBACK) return "Loopback adapter";
  driver = driverFromEthtool(interfaceName);
  if (const std::string known = virtualAdapterName(driver); !known.empty()) return known;
  if (!driver.empty()) return "Network adapter (" + driver + ")";
  return "Network adapter " + interfaceName;
}

// Host interfaces come first in name order, then the described adapters that replaced none of
// them.
std::vector<Adapter> listAdapters(const ServiceConfig& config, const HostPaths& paths) {
  std::vector<Adapter> adapters;
  // The host is scanned also when its adapters are hidden but interfaces are included by name;
  // then only the included ones are listed.
  if (config.hostAdapters || !config.includeInterfaces.empty()) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(paths.sysClassNet, ec)) names.push_back(entry.path().filename());
    // Directory order is not fixed. Sorting keeps the list, and with it the "#2" numbering below,
    // the same from call to call.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (name.size() >= 256) continue;
      const fs::path dir = paths.sysClassNet / name;
      int type = 0;
      const std::string typeText = readFirstLine(dir / "type");
      // Text that does not parse leaves the type at 0, so the interface does not count as
      // Ethernet.
      std::from_chars(typeText.data(), typeText.data() + typeText.size(), type);
      const bool ethernet = type == ARPHRD_ETHER;
      // A described adapter of this name takes the interface's place and
      // counts its frames, so it names the interface too (while the host's
      // adapters are not hidden).
      const bool named = namedByConfiguration(name, config.includeInterfaces) ||
                         (config.hostAdapters &&
                          std::any_of(config.adapters.begin(), config.adapters.end(),
                                      [&](const DescribedAdapter& described) { return described.name == name; }));
      const bool found = config.hostAdapters && ethernet && isBusBacked(dir / "device");
      if (!found && !named) continue;
      Adapter adapter;
      adapter.name = name;
      adapter.displayName = hardwareDisplayName(name, paths);
      readNode(dir / "address", &adapter.node);
      // An interface included by name is listed even if it is not Ethernet, but marked as
      // unsupported.
      adapter.supported = ethernet;
      const std::string indexText = readFirstLine(dir / "ifindex");
      std::from_chars(indexText.data(), indexText.data() + indexText.size(), adapter.ifindex);
      adapters.push_back(std::move(adapter));
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address can have a null ifa_addr, so that is tested before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
        std::string name = entry->ifa_name;
        name = name.substr(0, name.find(':'));  // "eth0:1" is a label of eth0
        for (Adapter& adapter : adapters) {
          // Keeps at most six addresses for each adapter; further ones are dropped.
          if (adapter.name != name || adapter.ipv4.size() >= 6) continue;
          std::array<std::uint8_t, 4> address{};
          std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
          adapter.ipv4.push_back(address);
        }
      }
      freeifaddrs(list);
    }
  }
  for (const DescribedAdapter& described : config.adapters) {
    Adapter adapter;
    adapter.name = described.name;
    adapter.displayName = described.displayName;
    adapter.node = described.node;
    adapter.ipv4 = described.ipv4;
    adapter.supported = described.supported;
    adapter.ieee8021p = described.ieee8021p;
    auto same = std::find_if(adapters.begin(), adapters.end(), [&](const Adapter& a) { return a.name == adapter.name; });
    // The described adapter takes the found one's position and replaces all its fields but the
    // index; the host's own addresses are not merged in. Two descriptions with the same name also
    // meet here, and the later one wins.
    if (same != adapters.end()) {
      adapter.ifindex = same->ifindex;  // frames on the host interface still count
      *same = adapter;
    } else {
      adapters.push_back(adapter);
    }
  }
  // Runs after the replacement, so a setting made by adapter name overrides the value in the
  // description.
  for (Adapter& adapter : adapters) {
    auto flag = config.ieee8021p.find(adapter.name);
    if (flag != config.ieee8021p.end()) adapter.ieee8021p = flag->second;
  }
  // Counts by the name before a suffix is added: three adapters called "Network bridge" become
  // "Network bridge", "Network bridge #2" and "Network bridge #3".
  std::map<std::string, int> seen;
  for (Adapter& adapter : adapters) {
    const int n = ++seen[adapter.displayName];
    if (n > 1) adapter.displayName += " #" + std::to_string(n);
  }
  return adapters;
}

}  // namespace broltctl
