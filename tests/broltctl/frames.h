// Builders for Ethernet frames and for traffic classes as the library
// encodes them, shared by the service's tests and benchmarks.
#pragma once

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "header_image.h"

namespace broltctl::testing {

using Bytes = std::vector<std::uint8_t>;
using Node = std::array<std::uint8_t, 6>;

inline std::array<std::uint8_t, 4> ip(const char* text) {
  std::array<std::uint8_t, 4> out{};
  inet_pton(AF_INET, text, out.data());
  return out;
}

inline void putBe16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Destination goes before source, as on the wire, which makes a 14-byte header. The last field is
// an EtherType or, for the 802.3 framings of ipxFrame, a length.
inline Bytes ethernet(const Node& destination, const Node& source, std::uint16_t type) {
  Bytes frame(destination.begin(), destination.end());
  frame.insert(frame.end(), source.begin(), source.end());
  putBe16(frame, type);
  return frame;
}

struct Ipv4Options {
  std::uint8_t protocol = 17;
  const char* source = "10.0.0.1";
  const char* destination = "10.0.0.2";
  std::uint16_t sourcePort = 1024;
  std::uint16_t destinationPort = 53;
  // Must be 5 to 15: the addresses are written up to header byte 19, and the field shares its byte
  // with the version.
  std::uint8_t headerWords = 5;        // IHL
  // Keep it below 0x2000, since the top three bits of the same 16-bit field are the IP flags.
  std::uint16_t fragmentOffset = 0;    // in 8-byte units
  std::size_t payload = 18;            // bytes after the transport header
};

// An Ethernet frame carrying IPv4 and a UDP-like transport header.
inline Bytes ipv4Frame(const Ipv4Options& o, const Node& destination = {2, 0, 0, 0, 0, 2},
                       const Node& source = {2, 0, 0, 0, 0, 1}) {
  Bytes frame = ethernet(destination, source, 0x0800);
  // Words beyond the fifth become zeroed option bytes that push the ports back: 6 gives 24 bytes,
  // so the transport header starts 4 bytes later.
  const std::size_t headerLength = o.headerWords * 4u;
  Bytes header(headerLength, 0);
  header[0] = static_cast<std::uint8_t>(0x40 | o.headerWords);
  // With the defaults this is 20 + 8 + 18 = 46, stored as 00 2E; 46 is also the smallest payload
  // of an untagged Ethernet frame. The field has 16 bits, so larger totals wrap.
  const std::size_t total = headerLength + 8 + o.payload;
  header[2] = static_cast<std::uint8_t>(total >> 8);
  header[3] = static_cast<std::uint8_t>(total);
  header[6] = static_cast<std::uint8_t>(o.fragmentOffset >> 8);
  header[7] = static_cast<std::uint8_t>(o.fragmentOffset);
  header[8] = 64;
  header[9] = o.protocol;
  auto s = ip(o.source), d = ip(o.destination);
  std::memcpy(&header[12], s.data(), 4);
  std::memcpy(&header[16], d.data(), 4);
  frame.insert(frame.end(), header.begin(), header.end());
  // These eight bytes are written whatever the protocol or fragment offset, so a frame for another
  // protocol still has the two port values right after its IP header.
  putBe16(frame, o.sourcePort);
  putBe16(frame, o.destinationPort);
  putBe16(frame, static_cast<std::uint16_t>(8 + o.payload));
  putBe16(frame, 0);
  frame.resize(frame.size() + o.payload, 0xAB);
  return frame;
}

struct IpxOptions {
  std::uint8_t packetType = 4;
  std::uint32_t destinationNetwork = 0x00000001;
  Node destinationNode = {0, 0, 0, 0, 0, 2};
  std::uint16_t destinationSocket = 0x0453;
  std::uint32_t sourceNetwork = 0x00000001;
  Node sourceNode = {0, 0, 0, 0, 0, 1};
  std::uint16_t sourceSocket = 0x4000;
};

// Always 30 bytes, matching the length field 0x001E. The packet type sits at byte 5, an offset
// that ipxClass relies on.
inline Bytes ipxHeader(const IpxOptions& o) {
  Bytes header = {0xFF, 0xFF, 0x00, 0x1E, 0x00, o.packetType};
  auto put32 = [&](std::uint32_t v) {
    // The shift must be signed, because the loop ends when it goes from 0 to -8.
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put32(o.destinationNetwork);
  header.insert(header.end(), o.destinationNode.begin(), o.destinationNode.end());
  putBe16(header, o.destinationSocket);
  put32(o.sourceNetwork);
  header.insert(header.end(), o.sourceNode.begin(), o.sourceNode.end());
  putBe16(header, o.sourceSocket);
  return header;
}

enum class IpxFraming { EthernetII, Raw8023, Llc, Snap };

inline Bytes ipxFrame(const IpxOptions& o, IpxFraming framing = IpxFraming::EthernetII) {
  const Bytes header = ipxHeader(o);
  Bytes frame;
  Bytes prefix;
  // Raw8023 gets no prefix, so the header's leading FF FF directly follows the length field.
  if (framing == IpxFraming::Llc) prefix = {0xE0, 0xE0, 0x03};
  if (framing == IpxFraming::Snap) prefix = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0x37};
  // Counts everything after the Ethernet header: 30 for Raw8023, 33 for Llc, 38 for Snap. All are
  // below 0x0600, so the field reads as a length; EthernetII puts 0x8137 there instead.
  const auto length = static_cast<std::uint16_t>(prefix.size() + header.size());
  frame = ethernet({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {2, 0, 0, 0, 0, 1},
                   framing == IpxFraming::EthernetII ? 0x8137 : length);
  frame.insert(frame.end(), prefix.begin(), prefix.end());
  frame.insert(frame.end(), header.begin(), header.end());
  return frame;
}

// Classes as the library's add request encodes them.
inline TrafficClass nodeClass(const Node& destination, const Node& source, std::uint16_t ethertype,
                              std::string name = "node") {
  TrafficClass cls;
  cls.tag = 5;
  cls.kind = kKindNode;
  std::memcpy(&cls.first[node_image::kDestination], destination.data(), 6);
  std::memcpy(&cls.first[node_image::kSource], source.data(), 6);
  cls.first[node_image::kEthertype] = static_cast<std::uint8_t>(ethertype >> 8);
  cls.first[node_image::kEthertype + 1] = static_cast<std::uint8_t>(ethertype);
  // Both images are the same here, unlike in ipClass, where the second one carries address masks.
  cls.second = cls.first;
  cls.name = std::move(name);
  return cls;
}

struct IpClassOptions {
  std::uint8_t protocol = 17;
  const char* source = "0.0.0.0";
  const char* sourceMask = "0.0.0.0";
  const char* destination = "0.0.0.0";
  const char* destinationMask = "0.0.0.0";
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
};

inline TrafficClass ipClass(const IpClassOptions& o, std::string name = "ip") {
  TrafficClass cls;
  cls.tag = 5;
  cls.kind = kKindIp;
  auto s = ip(o.source), sm = ip(o.sourceMask), d = ip(o.destination), dm = ip(o.destinationMask);
  for (int i = 0; i < 4; ++i) {
    cls.first[ip_image::kSource + i] = s[i] & sm[i];
    cls.first[ip_image::kDestination + i] = d[i] & dm[i];
    cls.second[ip_image::kSource + i] = sm[i];
    cls.second[ip_image::kDestination + i] = dm[i];
  }
  // Protocol and ports have no mask option, so both images get the same values; destination port
  // 53 is stored as 00 35.
  for (HeaderImage* image : {&cls.first, &cls.second}) {
    (*image)[ip_image::kProtocol] = o.protocol;
    (*image)[ip_image::kTransport] = static_cast<std::uint8_t>(o.sourcePort >> 8);
    (*image)[ip_image::kTransport + 1] = static_cast<std::uint8_t>(o.sourcePort);
    (*image)[ip_image::kTransport + 2] = static_cast<std::uint8_t>(o.destinationPort >> 8);
    (*image)[ip_image::kTransport + 3] = static_cast<std::uint8_t>(o.destinationPort);
  }
  cls.name = std::move(name);
  return cls;
}

inline TrafficClass ipxClass(const IpxOptions& o, std::string name = "ipx") {
  TrafficClass cls;
  cls.tag = 5;
  cls.kind = kKindIpx;
  const Bytes header = ipxHeader(o);
  // Copies bytes 5 to 29, from the packet type to the source socket. The checksum, length and
  // transport control before them are not copied. Building from the same options as ipxFrame
  // yields the same field bytes in class and frame.
  std::memcpy(&cls.first[5], &header[5], 25);
  cls.second = cls.first;
  cls.name = std::move(name);
  return cls;
}

}  // namespace broltctl::testing
