// The network adapters the service offers: the host's own (sysfs and
// getifaddrs) and those the machine describes in its configuration.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "service_config.h"

namespace broltctl {

struct Adapter {
  std::string name;         // device name: how classes address the adapter
  std::string displayName;  // what a person recognises
  std::array<std::uint8_t, 6> node{};
  std::vector<std::array<std::uint8_t, 4>> ipv4;  // network order, at most 6
  bool supported = false;   // Ethernet adapters only
  bool ieee8021p = false;
  int ifindex = 0;          // 0 for adapters the machine describes
};

struct HostPaths {
  std::filesystem::path sysClassNet = "/sys/class/net";
  std::vector<std::filesystem::path> pciIds = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
};

// The name a person recognises for a host interface: the PCI vendor and
// device from the pci.ids database when it knows them, else what the driver
// tells, else the interface name.
std::string hardwareDisplayName(const std::string& interfaceName, const HostPaths& paths);

// Vendor and device names from a pci.ids file; empty when unknown.
struct PciName {
  std::string vendor;
  std::string device;
};
PciName lookupPciName(const std::vector<std::filesystem::path>& databases, std::uint16_t vendor,
                      std::uint16_t device);

// Whether an interface's sysfs `device` link leads to a device on a bus
// (PCI, virtio, USB, platform, ...), as a network card's does. Software
// interfaces (loopback, veth, bridge, bond, VLAN, tun/tap, ifb, dummy,
// macvlan, VXLAN) have no such link or one into devices/virtual.
bool isBusBacked(const std::filesystem::path& deviceLink);

// The host's adapters in name order, then the described ones.
// A host interface is listed when it is Ethernet and bus-backed (unless
// HostAdapters=0) or when IncludeInterfaces names it; it is supported when it
// is Ethernet. A described adapter replaces a host interface of the same name
// (listed or not, unless HostAdapters=0) and keeps its interface index.
// Display names that occur twice get " #2", " #3" as Windows numbers them.
std::vector<Adapter> listAdapters(const ServiceConfig& config, const HostPaths& paths = HostPaths{});

}  // namespace broltctl
