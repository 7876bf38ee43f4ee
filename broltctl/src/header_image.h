// The 30-byte header images a traffic class is described by, and the three
// filter kinds. A class carries two images: the first holds the values to
// look for, the second the masks (IP addresses) or a copy of the values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace broltctl {

inline constexpr std::size_t kHeaderImageSize = 30;
using HeaderImage = std::array<std::uint8_t, kHeaderImageSize>;
inline constexpr std::size_t kSettingsSize = 16;
using Settings = std::array<std::uint8_t, kSettingsSize>;
inline constexpr std::size_t kClassNameSize = 256;

inline constexpr std::uint8_t kKindNode = 1;
inline constexpr std::uint8_t kKindIp = 2;
inline constexpr std::uint8_t kKindIpx = 3;

// Where each kind's fields stand inside a header image.
namespace node_image {
inline constexpr std::size_t kDestination = 0;   // 6 bytes
inline constexpr std::size_t kSource = 6;        // 6 bytes
inline constexpr std::size_t kEthertype = 12;    // 2 bytes, network order
}  // namespace node_image
namespace ip_image {
inline constexpr std::size_t kProtocol = 9;      // 1 byte
inline constexpr std::size_t kSource = 12;       // 4 bytes
inline constexpr std::size_t kDestination = 16;  // 4 bytes
inline constexpr std::size_t kTransport = 20;    // 6 bytes: ports and two further bytes
}  // namespace ip_image
namespace ipx_image {
inline constexpr std::size_t kPacketType = 5;          // 1 byte
inline constexpr std::size_t kDestinationNetwork = 6;  // 4 bytes
inline constexpr std::size_t kDestinationNode = 10;    // 6 bytes
inline constexpr std::size_t kDestinationSocket = 16;  // 2 bytes
inline constexpr std::size_t kSourceNetwork = 18;      // 4 bytes
inline constexpr std::size_t kSourceNode = 22;         // 6 bytes
inline constexpr std::size_t kSourceSocket = 28;       // 2 bytes
}  // namespace ipx_image

// One traffic class as the service keeps it.
struct TrafficClass {
  std::uint8_t tag = 0;
  std::uint8_t kind = 0;
  HeaderImage first{};
  HeaderImage second{};
  Settings settings{};
  std::string name;

  // Two classes are the same class when their filters are the same: tag,
  // kind and both images. The name and settings are what the class carries.
  bool sameFilter(const TrafficClass& other) const {
    return tag == other.tag && kind == other.kind && first == other.first && second == other.second;
  }
};

}  // namespace broltctl
