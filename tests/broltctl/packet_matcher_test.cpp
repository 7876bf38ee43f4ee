// The matching rules: which frames each kind of class counts.
#include <gtest/gtest.h>

#include <set>

#include "frames.h"
#include "packet_matcher.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;

struct MatchCase {
  const char* description;
  TrafficClass cls;
  Bytes frame;
  bool matches;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its description
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const MatchCase& c) { return out << c.description; }

// The tag goes in after the two six-byte addresses, at offset 12, which pushes the frame's own
// ethertype to offset 16. The tag's second half is 0x2005: its top three bits give 1 and its low
// twelve bits give 5.
Bytes vlanTagged(Bytes frame) {
  const Bytes tag = {0x81, 0x00, 0x20, 0x05};  // priority 1, VLAN 5
  frame.insert(frame.begin() + 12, tag.begin(), tag.end());
  return frame;
}

Bytes truncated(Bytes frame, std::size_t length) {
  frame.resize(length);
  return frame;
}

// Three addresses that differ in the last byte alone. In a node class the all-zero address stands
// for any address.
const Node kA = {2, 0, 0, 0, 0, 1};
const Node kB = {2, 0, 0, 0, 0, 2};
const Node kC = {2, 0, 0, 0, 0, 3};
const Node kAny = {0, 0, 0, 0, 0, 0};

// Each frame differs from the default options in one respect, so a case fails for the rule it
// names. The default frame serves as UDP to port 53; the cases also rely on its source port 1024
// and destination 10.0.0.2.
std::vector<MatchCase> matchCases() {
  Ipv4Options udp53;
  Ipv4Options udp54;
  udp54.destinationPort = 54;
  Ipv4Options tcp53 = udp53;
  tcp53.protocol = 6;
  Ipv4Options options24 = udp53;
  // Six 32-bit words make a 24-byte header, so the destination port sits at byte 26 of the packet
  // instead of byte 22. A matcher that assumed 20 bytes would read option bytes as ports.
  options24.headerWords = 6;  // one word of IP options: the ports move
  Ipv4Options secondFragment = udp53;
  // A nonzero offset marks a later fragment. Its bytes after the IP header are payload, so reading
  // ports there would compare data with port numbers.
  secondFragment.fragmentOffset = 185;
  Ipv4Options toOtherNet = udp53;
  toOtherNet.destination = "10.1.9.9";
  Ipv4Options fromNet = udp53;
  fromNet.source = "192.168.7.40";

  IpxOptions ipxDefaults;
  IpxOptions ipxOtherSocket;
  ipxOtherSocket.destinationSocket = 0x0452;
  IpxOptions socketOnly{};
  // Zero fields match anything, which leaves the destination socket 0x0453 as the one condition.
  socketOnly = IpxOptions{0, 0, kAny, 0x0453, 0, kAny, 0};

  return {
      {"node: destination matches", nodeClass(kB, kAny, 0), ipv4Frame(udp53, kB, kA), true},
      {"node: other destination", nodeClass(kC, kAny, 0), ipv4Frame(udp53, kB, kA), false},
      {"node: source matches", nodeClass(kAny, kA, 0), ipv4Frame(udp53, kB, kA), true},
      {"node: destination and source both needed", nodeClass(kB, kC, 0), ipv4Frame(udp53, kB, kA), false},
      {"node: ethertype IPv4", nodeClass(kAny, kAny, 0x0800), ipv4Frame(udp53), true},
      {"node: ethertype ARP on an IPv4 frame", nodeClass(kAny, kAny, 0x0806), ipv4Frame(udp53), false},
      {"node: all zero matches every frame", nodeClass(kAny, kAny, 0), ethernet(kA, kB, 0x86DD), true},
      {"node: ethertype seen through a VLAN tag", nodeClass(kAny, kAny, 0x0800), vlanTagged(ipv4Frame(udp53)), true},
      {"node: IPX ethertype on SNAP framing", nodeClass(kAny, kAny, 0x8137), ipxFrame(ipxDefaults, IpxFraming::Snap), true},
      {"node: raw 802.3 carries no ethertype", nodeClass(kAny, kAny, 0x8137), ipxFrame(ipxDefaults, IpxFraming::Raw8023), false},
      {"node: runt frame", nodeClass(kAny, kAny, 0), truncated(ipv4Frame(udp53), 13), false},

      {"ip: UDP destination port 53", ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}), ipv4Frame(udp53), true},
      {"ip: UDP port 53 against port 54", ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}), ipv4Frame(udp54), false},
      {"ip: UDP port 53 against TCP port 53", ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}), ipv4Frame(tcp53), false},
      {"ip: source port", ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 1024, 0}), ipv4Frame(udp53), true},
      {"ip: protocol alone", ipClass({6}), ipv4Frame(tcp53), true},
      {"ip: protocol 0 is any", ipClass({0, "0.0.0.0", "0.0.0.0", "10.0.0.2", "255.255.255.255"}), ipv4Frame(tcp53), true},
      {"ip: destination network /16", ipClass({0, "0.0.0.0", "0.0.0.0", "10.1.2.3", "255.255.0.0"}), ipv4Frame(toOtherNet), true},
      {"ip: destination network /16 misses", ipClass({0, "0.0.0.0", "0.0.0.0", "10.2.2.3", "255.255.0.0"}), ipv4Frame(toOtherNet), false},
      {"ip: source host", ipClass({0, "192.168.7.40", "255.255.255.255"}), ipv4Frame(fromNet), true},
      {"ip: source host misses", ipClass({0, "192.168.7.41", "255.255.255.255"}), ipv4Frame(fromNet), false},
      {"ip: ports found behind IP options", ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}), ipv4Frame(options24), true},
      {"ip: later fragment has no ports", ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}), ipv4Frame(secondFragment), false},
      {"ip: later fragment still matches addresses", ipClass({17, "0.0.0.0", "0.0.0.0", "10.0.0.2", "255.255.255.255"}), ipv4Frame(secondFragment), true},
      {"ip: seen through a VLAN tag", ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}), vlanTagged(ipv4Frame(udp53)), true},
      {"ip: not an IPv4 frame", ipClass({0}), ethernet(kA, kB, 0x86DD), false},
      {"ip: truncated IPv4 header", ipClass({0}), truncated(ipv4Frame(udp53), 14 + 19), false},

      {"ipx: Ethernet II", ipxClass(ipxDefaults), ipxFrame(ipxDefaults), true},
      {"ipx: raw 802.3", ipxClass(ipxDefaults), ipxFrame(ipxDefaults, IpxFraming::Raw8023), true},
      {"ipx: 802.2 LLC", ipxClass(ipxDefaults), ipxFrame(ipxDefaults, IpxFraming::Llc), true},
      {"ipx: SNAP", ipxClass(ipxDefaults), ipxFrame(ipxDefaults, IpxFraming::Snap), true},
      {"ipx: other destination socket", ipxClass(ipxDefaults), ipxFrame(ipxOtherSocket), false},
      {"ipx: socket alone, rest any", ipxClass(socketOnly), ipxFrame(ipxDefaults), true},
      {"ipx: socket alone misses", ipxClass(socketOnly), ipxFrame(ipxOtherSocket), false},
      {"ipx: truncated header", ipxClass(socketOnly), truncated(ipxFrame(ipxDefaults), 14 + 29), false},
      {"ipx: class against an IPv4 frame", ipxClass(socketOnly), ipv4Frame(udp53), false},
  };
}

class MatchRule : public ::testing::TestWithParam<MatchCase> {};

// Runs one frame against a set of one class and checks that the two ways in, forEachMatch and
// count, agree. The input holds pointers to the class and its counters, so both are declared
// before the set and outlive it.
TEST_P(MatchRule, MatchesAsDocumented) {
  const MatchCase& c = GetParam();
  ClassCounters counters;
  const CompiledClassSet::Input input{&c.cls, &counters};
  CompiledClassSet set(std::span(&input, 1));
  int matches = 0;
  set.forEachMatch(c.frame.data(), c.frame.size(), [&](std::uint32_t index) {
    EXPECT_EQ(index, 0u);
    ++matches;
  });
  EXPECT_EQ(matches, c.matches ? 1 : 0);
  // The length 1000 differs from the frame's real size, so matchedBytes shows that the length
  // passed in is added, not the number of bytes examined. The last argument marks the frame as
  // outgoing.
  set.count(c.frame.data(), c.frame.size(), 1000, true);
  EXPECT_EQ(counters.matchedFrames.load(), c.matches ? 1u : 0u);
  EXPECT_EQ(counters.matchedBytes.load(), c.matches ? 1000u : 0u);
  EXPECT_EQ(counters.matchedOutgoing.load(), c.matches ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, MatchRule, ::testing::ValuesIn(matchCases()));

// The classes differ in the port value but not in which fields they compare, and such classes
// share one group. Each port must still lead to its own class.
TEST(CompiledClassSet, ManyClassesOfOneShapeShareOneGroup) {
  std::vector<TrafficClass> classes;
  for (std::uint16_t port = 1; port <= 256; ++port)
    classes.push_back(ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, port}));
  // Sized once and not grown afterwards, because the inputs keep pointers to the elements.
  std::vector<ClassCounters> counters(classes.size());
  std::vector<CompiledClassSet::Input> inputs;
  for (std::size_t i = 0; i < classes.size(); ++i) inputs.push_back({&classes[i], &counters[i]});
  CompiledClassSet set(inputs);
  EXPECT_EQ(set.groupCount(), 1u);
  // Ports 257 to 300 have no class, so they check that a lookup in the shared group can miss.
  for (std::uint16_t port = 1; port <= 300; ++port) {
    Ipv4Options o;
    o.destinationPort = port;
    const Bytes frame = ipv4Frame(o);
    std::vector<std::uint32_t> hits;
    set.forEachMatch(frame.data(), frame.size(), [&](std::uint32_t i) { hits.push_back(i); });
    if (port <= 256) {
      // The index reported is the class's position in the inputs: port 1 is index 0, port 256 is
      // index 255.
      ASSERT_EQ(hits, std::vector<std::uint32_t>{static_cast<std::uint32_t>(port - 1)}) << "port " << port;
    } else {
      EXPECT_TRUE(hits.empty()) << "port " << port;
    }
  }
}

// Classes 1 and 2 have the same key and different names, and both must be reported; one must not
// replace the other. The TCP class, index 4, stays out because the frame is UDP.
TEST(CompiledClassSet, FrameMatchingSeveralClassesCountsEach) {
  const std::vector<TrafficClass> classes = {
      nodeClass(kAny, kAny, 0x0800, "all IPv4"),
      ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}, "dns"),
      ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}, "dns again, other tag"),
      ipClass({0, "0.0.0.0", "0.0.0.0", "10.0.0.0", "255.0.0.0"}, "net 10"),
      ipClass({6}, "tcp"),
  };
  std::vector<ClassCounters> counters(classes.size());
  std::vector<CompiledClassSet::Input> inputs;
  for (std::size_t i = 0; i < classes.size(); ++i) inputs.push_back({&classes[i], &counters[i]});
  CompiledClassSet set(inputs);
  const Bytes frame = ipv4Frame(Ipv4Options{});
  std::set<std::uint32_t> hits;
  // insert returns false for an index already present, so this also fails when a class is reported
  // twice for one frame.
  set.forEachMatch(frame.data(), frame.size(), [&](std::uint32_t i) { EXPECT_TRUE(hits.insert(i).second); });
  EXPECT_EQ(hits, (std::set<std::uint32_t>{0, 1, 2, 3}));
}

TEST(CompiledClassSet, EmptySetMatchesNothing) {
  CompiledClassSet set;
  const Bytes frame = ipv4Frame(Ipv4Options{});
  int hits = 0;
  set.forEachMatch(frame.data(), frame.size(), [&](std::uint32_t) { ++hits; });
  EXPECT_EQ(hits, 0);
}

struct KeyCase {
  const char* description;
  TrafficClass cls;
  bool compiles;
};

TEST(CompileClassKey, RefusesWhatCannotBeMatched) {
  TrafficClass addressOutsideMask = ipClass({0, "0.0.0.0", "0.0.0.0", "10.1.2.3", "255.255.0.0"});
  // The 3 is put in by hand, in the last address byte, where the mask is zero. A masked frame
  // address has 0 in that byte and could never equal it, so the key is refused.
  addressOutsideMask.first[ip_image::kDestination + 3] = 3;
  TrafficClass unknownKind = nodeClass(kA, kAny, 0);
  unknownKind.kind = 4;
  const KeyCase cases[] = {
      {"node class", nodeClass(kA, kAny, 0), true},
      {"ip class", ipClass({17}), true},
      {"ipx class", ipxClass(IpxOptions{}), true},
      {"address bits outside the mask", addressOutsideMask, false},
      {"kind 4", unknownKind, false},
  };
  // Key and reason are fresh for each case, so a reason left by an earlier refusal can't pass for
  // this one.
  for (const KeyCase& c : cases) {
    ClassKey key;
    std::string reason;
    EXPECT_EQ(compileClassKey(c.cls, &key, &reason), c.compiles) << c.description;
    if (!c.compiles) {
      EXPECT_FALSE(reason.empty()) << c.description;
    }
  }
}

}  // namespace
}  // namespace broltctl
