/*
 * Turns traffic classes and Ethernet frames into keys of one common layout, so that matching
 * becomes a masked comparison of words. The constructor compiles each class to a mask and value,
 * and buildGroups makes one hash table per distinct mask within a kind. For a frame, count goes
 * through forEachMatch, which cuts the keys with extractFrameKeys and hands back class indices.
 * The parse functions and compileClassKey must place every field at the same bytes.
 */
#include "packet_matcher.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace broltctl {
namespace {

constexpr std::uint16_t kEthertypeIpv4 = 0x0800;
constexpr std::uint16_t kEthertypeIpx = 0x8137;
constexpr std::uint16_t kEthertypeVlan = 0x8100;
constexpr std::uint16_t kEthertypeQinQ = 0x88A8;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kIpxHeader = 30;

// Byte positions inside the IP key: protocol, source, destination, transport.
constexpr std::size_t kIpKeyProtocol = 0;
// Source takes bytes 1 to 4, destination 5 to 8 and transport 9 to 14; byte 15 stays zero on both
// sides.
constexpr std::size_t kIpKeySource = 1;
constexpr std::size_t kIpKeyDestination = 5;
constexpr std::size_t kIpKeyTransport = 9;

std::uint16_t readBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

bool allZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// A field takes part in the match only when its value is not zero; zero is
// "any".
void maskFieldIfSet(const std::uint8_t* value, std::size_t n, std::uint8_t* mask) {
  // The whole field counts or none of it: port 80, bytes 00 50, gets the mask FF FF, so its zero
  // byte must match too.
  if (!allZero(value, n)) std::memset(mask, 0xFF, n);
}

void parseIpv4(const std::uint8_t* ip, std::size_t length, FrameKeys* keys) {
  if (length < 20 || (ip[0] >> 4) != 4) return;
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24, which moves
  // the transport header past the options.
  const std::size_t headerLength = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
  if (headerLength < 20 || length < headerLength) return;
  std::uint8_t key[16] = {};
  key[kIpKeyProtocol] = ip[9];
  std::memcpy(key + kIpKeySource, ip + 12, 4);
  std::memcpy(key + kIpKeyDestination, ip + 16, 4);
  // Only the first fragment carries the transport header.
  const bool firstFragment = (readBe16(ip + 6) & 0x1FFF) == 0;
  // Later fragments keep zero transport bytes, so a class naming a port cannot match them. If the
  // capture ends early, the bytes it lacks stay zero as well.
  if (firstFragment) {
    const std::size_t available = std::min<std::size_t>(6, length - headerLength);
    std::memcpy(key + kIpKeyTransport, ip + headerLength, available);
  }
  std::memcpy(keys->ip, key, sizeof key);
  keys->hasIp = true;
}

void parseIpx(const std::uint8_t* ipx, std::size_t length, FrameKeys* keys) {
  if (length < kIpxHeader) return;
  std::uint8_t key[32] = {};
  std::memcpy(key, ipx, kIpxHeader);
  std::memset(key, 0, 5);  // checksum, length and transport control take no part
  std::memcpy(keys->ipx, key, sizeof key);
  keys->hasIpx = true;
}

}  // namespace

bool extractFrameKeys(const std::uint8_t* frame, std::size_t length, FrameKeys* keys) {
  if (length < kEthernetHeader) return false;
  std::size_t offset = kEthernetHeader;
  std::uint16_t ethertype = readBe16(frame + 12);
  // See through 802.1Q / 802.1ad tags: the class names the carried type.
  while ((ethertype == kEthertypeVlan || ethertype == kEthertypeQinQ) && length >= offset + 4) {
    // A tag is four bytes, the last two being the next type: with one tag the inner type is read
    // at byte 16 and the payload starts at 18. A tag cut short ends the loop.
    ethertype = readBe16(frame + offset + 2);
    offset += 4;
  }
  const std::uint8_t* payload = frame + offset;
  const std::size_t payloadLength = length - offset;
  std::uint16_t nodeType = ethertype;
  if (ethertype < 0x0600) {
    // IEEE 802.3 framing: the field is a length. IPX rides raw (FF FF),
    // under 802.2 LLC (E0 E0 03) or under SNAP (AA AA 03 00 00 00 81 37).
    nodeType = 0;
    if (payloadLength >= 2 && payload[0] == 0xFF && payload[1] == 0xFF) {
      // FF FF is the checksum field of the IPX header itself, so nothing is skipped here, unlike
      // the 3 LLC or 8 SNAP bytes below.
      parseIpx(payload, payloadLength, keys);
    } else if (payloadLength >= 3 && payload[0] == 0xE0 && payload[1] == 0xE0 && payload[2] == 0x03) {
      parseIpx(payload + 3, payloadLength - 3, keys);
    } else if (payloadLength >= 8 && payload[0] == 0xAA && payload[1] == 0xAA && payload[2] == 0x03 &&
               payload[3] == 0 && payload[4] == 0 && payload[5] == 0) {
      nodeType = readBe16(payload + 6);
      if (nodeType == kEthertypeIpx) parseIpx(payload + 8, payloadLength - 8, keys);
      if (nodeType == kEthertypeIpv4) parseIpv4(payload + 8, payloadLength - 8, keys);
    }
  } else if (ethertype == kEthertypeIpv4) {
    parseIpv4(payload, payloadLength, keys);
  } else if (ethertype == kEthertypeIpx) {
    parseIpx(payload, payloadLength, keys);
  }
  std::uint8_t node[16] = {};
  // Both addresses lie in a row at the start of the frame; nodeType stays 0 for 802.3 frames
  // without the SNAP header above.
  std::memcpy(node, frame, 12);
  node[12] = static_cast<std::uint8_t>(nodeType >> 8);
  node[13] = static_cast<std::uint8_t>(nodeType & 0xFF);
  std::memcpy(keys->node, node, sizeof node);
  keys->hasNode = true;
  return true;
}

// Lays the class out as the parse functions lay out a frame. On failure *key is left untouched. A
// class whose mask comes out empty matches every frame that yields a key of its kind.
bool compileClassKey(const TrafficClass& cls, ClassKey* key, std::string* reason) {
  std::uint8_t mask[32] = {};
  std::uint8_t value[32] = {};
  const HeaderImage& first = cls.first;
  switch (cls.kind) {
    case kKindNode: {
      std::memcpy(value, first.data(), 14);
      maskFieldIfSet(first.data() + node_image::kDestination, 6, mask + 0);
      maskFieldIfSet(first.data() + node_image::kSource, 6, mask + 6);
      maskFieldIfSet(first.data() + node_image::kEthertype, 2, mask + 12);
      break;
    }
    case kKindIp: {
      value[kIpKeyProtocol] = first[ip_image::kProtocol];
      std::memcpy(value + kIpKeySource, first.data() + ip_image::kSource, 4);
      std::memcpy(value + kIpKeyDestination, first.data() + ip_image::kDestination, 4);
      std::memcpy(value + kIpKeyTransport, first.data() + ip_image::kTransport, 6);
      maskFieldIfSet(value + kIpKeyProtocol, 1, mask + kIpKeyProtocol);
      std::memcpy(mask + kIpKeySource, cls.second.data() + ip_image::kSource, 4);
      std::memcpy(mask + kIpKeyDestination, cls.second.data() + ip_image::kDestination, 4);
      for (std::size_t field = 0; field < 3; ++field)
        maskFieldIfSet(value + kIpKeyTransport + 2 * field, 2, mask + kIpKeyTransport + 2 * field);
      for (std::size_t i = kIpKeySource; i < kIpKeyTransport; ++i) {
        if ((value[i] & ~mask[i]) != 0) {
          if (reason) *reason = "IP address has bits outside its mask";
          return false;
        }
      }
      break;
    }
    case kKindIpx: {
      std::memcpy(value, first.data(), kIpxHeader);
      std::memset(value, 0, 5);
      maskFieldIfSet(value + ipx_image::kPacketType, 1, mask + ipx_image::kPacketType);
      maskFieldIfSet(value + ipx_image::kDestinationNetwork, 4, mask + ipx_image::kDestinationNetwork);
      maskFieldIfSet(value + ipx_image::kDestinationNode, 6, mask + ipx_image::kDestinationNode);
      maskFieldIfSet(value + ipx_image::kDestinationSocket, 2, mask + ipx_image::kDestinationSocket);
      maskFieldIfSet(value + ipx_image::kSourceNetwork, 4, mask + ipx_image::kSourceNetwork);
      maskFieldIfSet(value + ipx_image::kSourceNode, 6, mask + ipx_image::kSourceNode);
      maskFieldIfSet(value + ipx_image::kSourceSocket, 2, mask + ipx_image::kSourceSocket);
      break;
    }
    default:
      if (reason) *reason = "unknown filter kind " + std::to_string(cls.kind);
      return false;
  }
  key->kind = cls.kind;
  // A lookup compares masked frame words with this value, so a bit outside the mask could never be
  // equal.
  for (std::size_t i = 0; i < 32; ++i) value[i] &= mask[i];
  std::memcpy(key->mask, mask, sizeof mask);
  std::memcpy(key->value, value, sizeof value);
  return true;
}

// W is the key width in 64-bit words. Slots store positions in the shared members list, not
// pointers, so the list may grow while later groups are built.
template <std::size_t W>
void CompiledClassSet::buildGroups(std::vector<Group<W>>* groups, std::vector<std::uint32_t>* members,
                                   const std::vector<std::pair<ClassKey, std::uint32_t>>& keys) {
  using Words = std::vector<std::uint64_t>;
  // mask -> value -> class indices; ordered maps keep the build deterministic.
  std::map<Words, std::map<Words, std::vector<std::uint32_t>>> byMask;
  for (const auto& [key, index] : keys)
    byMask[Words(key.mask, key.mask + W)][Words(key.value, key.value + W)].push_back(index);

  for (const auto& [mask, values] : byMask) {
    Group<W> group{};
    std::copy(mask.begin(), mask.end(), group.mask);
    // At least half the slots stay empty, so a probe for an unknown value reaches an empty one and
    // stops: 3 values need 6 and get 8.
    std::size_t slots = 4;
    while (slots < values.size() * 2) slots *= 2;
    group.slots.assign(slots, Slot<W>{});
    group.slotMask = slots - 1;
    for (const auto& [value, indices] : values) {
      Slot<W> slot{};
      std::copy(value.begin(), value.end(), slot.value);
      slot.begin = static_cast<std::uint32_t>(members->size());
      members->insert(members->end(), indices.begin(), indices.end());
      slot.end = static_cast<std::uint32_t>(members->size());
      // Collisions step to the next slot and wrap at the end, the same walk matchGroups does. Map
      // keys differ, so no equal value is in the way; identical classes share one slot and are all
      // reported.
      std::uint64_t at = hashKey<W>(slot.value) & group.slotMask;
      while (group.slots[at].begin != group.slots[at].end) at = (at + 1) & group.slotMask;
      group.slots[at] = slot;
    }
    groups->push_back(std::move(group));
  }
}

CompiledClassSet::CompiledClassSet(std::span<const Input> classes) {
  std::vector<std::pair<ClassKey, std::uint32_t>> node, ip, ipx;
  for (const Input& input : classes) {
    ClassKey key;
    const auto index = static_cast<std::uint32_t>(counters_.size());
    // Added before the compile check so that an index is also the position in the input; a class
    // that fails keeps its place but enters no group.
    counters_.push_back(input.counters);
    if (!compileClassKey(*input.cls, &key, nullptr)) continue;
    if (key.kind == kKindNode) node.emplace_back(key, index);
    if (key.kind == kKindIp) ip.emplace_back(key, index);
    if (key.kind == kKindIpx) ipx.emplace_back(key, index);
  }
  buildGroups<2>(&node_, &members_, node);
  buildGroups<2>(&ip_, &members_, ip);
  buildGroups<4>(&ipx_, &members_, ipx);
}

std::size_t CompiledClassSet::groupCount() const { return node_.size() + ip_.size() + ipx_.size(); }

namespace {
// One thread writes the counters, so a plain load and store does; the
// atomics make the readers' view well defined.
void bump(std::atomic<std::uint64_t>& counter, std::uint64_t by) {
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}
}  // namespace

void CompiledClassSet::count(const std::uint8_t* frame, std::size_t length, std::size_t wireLength,
                             bool outgoing) const {
  forEachMatch(frame, length, [&](std::uint32_t index) {
    ClassCounters* counters = counters_[index];
    if (!counters) return;
    bump(counters->matchedFrames, 1);
    bump(counters->matchedBytes, wireLength);
    if (outgoing) bump(counters->matchedOutgoing, 1);
  });
}

}  // namespace broltctl
