/*
 * Moves traffic class filters and records between the caller's layout and the wire layout by
 * copying bytes at fixed offsets. encodeFilter reads the primary part of a filter, plus the masks
 * for IP, and fills the two header images of a request. decodeEntry goes the other way for an
 * enumeration entry and rebuilds both parts of the filter. Addresses and ethertypes are copied in
 * the byte order they arrive in; etherTypeAcceptable converts a copy for its comparison. No state
 * is kept between calls.
 */
#include "request_codec.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace brolt::client {

namespace {

// Filter offsets (the primary part starts at 4, the secondary at 32).
constexpr std::size_t kNodeFields = 4;       // dest node, source node, ethertype: 14 bytes
constexpr std::size_t kNodeFieldsLen = 14;
constexpr std::size_t kNodeSecondary = 32;
constexpr std::size_t kIpSource = 4;
constexpr std::size_t kIpDest = 8;
constexpr std::size_t kIpTransport = 12;    // 6 bytes: ports and two more
constexpr std::size_t kIpProtocol = 18;
constexpr std::size_t kIpSourceMask = 32;
constexpr std::size_t kIpDestMask = 36;
// The copies lie 28 bytes after their originals (12 to 40, 18 to 46), the same distance as between
// the two parts at 4 and 32.
constexpr std::size_t kIpTransportCopy = 40;
constexpr std::size_t kIpProtocolCopy = 46;
constexpr std::size_t kIpxPrimary = 4;
constexpr std::size_t kIpxSecondary = 32;

// One IPX field: its offset in a filter part and in a header image.
struct IpxField {
  // Relative to the start of a part: the destination network at 4 is byte 8 of the filter in the
  // primary part and byte 36 in the secondary one.
  std::size_t partOffset;
  std::size_t imageOffset;
  std::size_t width;
};
// Bytes 1 to 3 of a part belong to no field; encoding ignores them and decoding leaves them zero.
constexpr IpxField kIpxFields[] = {
    {0, HEADER_IMAGE_IPX_PACKET_TYPE, 1},    {4, HEADER_IMAGE_IPX_DEST_NETWORK, 4},
    {8, HEADER_IMAGE_IPX_DEST_NODE, 6},      {14, HEADER_IMAGE_IPX_DEST_SOCKET, 2},
    {16, HEADER_IMAGE_IPX_SOURCE_NETWORK, 4}, {20, HEADER_IMAGE_IPX_SOURCE_NODE, 6},
    {26, HEADER_IMAGE_IPX_SOURCE_SOCKET, 2},
};

const std::uint8_t* bytesOf(const TrafficClassFilter& filter) {
  return reinterpret_cast<const std::uint8_t*>(&filter);
}
std::uint8_t* bytesOf(TrafficClassFilter& filter) { return reinterpret_cast<std::uint8_t*>(&filter); }

std::uint32_t word(const std::uint8_t* at) {
  // memcpy, because the address need not be aligned for a 32-bit load.
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
void putWord(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

}  // namespace

BroltStatus encodeFilter(const TrafficClassFilter& filter, FilterPurpose purpose, TrafficClassRequest* request) {
  const std::uint8_t* f = bytesOf(filter);
  std::uint8_t* first = request->image.first.bytes;
  std::uint8_t* second = request->image.second.bytes;
  switch (filter.kind) {
    case FILTER_KIND_NODE:
      std::memcpy(first + HEADER_IMAGE_NODE_DEST_NODE, f + kNodeFields, kNodeFieldsLen);
      // Both images get the primary part; the secondary part at 32 is not read, so what the caller
      // left there has no effect.
      std::memcpy(second + HEADER_IMAGE_NODE_DEST_NODE, f + kNodeFields, kNodeFieldsLen);
      break;
    case FILTER_KIND_IP: {
      // Bitwise AND works on the bytes as they stand, so no byte-order
      // conversion is needed for network-order fields.
      const std::uint32_t source = word(f + kIpSource);
      const std::uint32_t dest = word(f + kIpDest);
      const std::uint32_t sourceMask = word(f + kIpSourceMask);
      const std::uint32_t destMask = word(f + kIpDestMask);
      putWord(first + HEADER_IMAGE_IP_SOURCE, source & sourceMask);
      putWord(first + HEADER_IMAGE_IP_DEST, dest & destMask);
      const bool stats = purpose == FilterPurpose::Statistics;
      putWord(second + HEADER_IMAGE_IP_SOURCE, stats ? source : sourceMask);
      putWord(second + HEADER_IMAGE_IP_DEST, stats ? dest : destMask);
      for (std::uint8_t* image : {first, second}) {
        image[HEADER_IMAGE_IP_PROTOCOL] = f[kIpProtocol];
        std::memcpy(image + HEADER_IMAGE_IP_TRANSPORT, f + kIpTransport, 6);
      }
      break;
    }
    case FILTER_KIND_IPX:
      for (const IpxField& field : kIpxFields) {
        std::memcpy(first + field.imageOffset, f + kIpxPrimary + field.partOffset, field.width);
        std::memcpy(second + field.imageOffset, f + kIpxPrimary + field.partOffset, field.width);
      }
      break;
    default:
      return BROLT_E_INVALID_FILTER;
  }
  // Set after the switch, so that an unknown kind leaves the request untouched.
  request->image.tag = filter.tag;
  request->image.kind = filter.kind;
  return BROLT_SUCCESS;
}

bool etherTypeAcceptable(const TrafficClassFilter& filter) {
  if (filter.kind != FILTER_KIND_NODE) return true;
  std::uint16_t networkOrder;
  // Offset 16 is the start of the node fields, 4, plus two 6-byte addresses. The bytes 08 00 read
  // as 0x0800 and pass; 05 DC, a length of 1500, does not.
  std::memcpy(&networkOrder, bytesOf(filter) + 16, 2);
  const std::uint16_t etherType = ntohs(networkOrder);
  return etherType == 0 || etherType >= 0x0600;
}

void copyName(char (&to)[BROLT_NAME_SIZE], const char* fromField) {
  // The scan stops one short of the field size, which leaves room for the terminator. Bytes of the
  // target behind the terminator keep their old content.
  const std::size_t length = ::strnlen(fromField, BROLT_NAME_SIZE - 1);
  std::memcpy(to, fromField, length);
  to[length] = '\0';
}

bool decodeEntry(const ClassImage& entry, TrafficClassRecord* record) {
  // Has to come first: the cases below write just the bytes their kind uses, and the rest of the
  // filter must read as zero.
  std::memset(record, 0, sizeof *record);
  TrafficClassFilter& filter = record->filter;
  std::uint8_t* f = bytesOf(filter);
  filter.tag = entry.tag;
  filter.kind = entry.kind;
  copyName(record->name, entry.name);
  std::memcpy(&record->settings, entry.settings, sizeof record->settings);
  std::memcpy(record->counters, entry.counters, sizeof record->counters);

  const std::uint8_t* first = entry.first.bytes;
  const std::uint8_t* second = entry.second.bytes;
  switch (entry.kind) {
    case FILTER_KIND_NODE:
      std::memcpy(f + kNodeFields, first + HEADER_IMAGE_NODE_DEST_NODE, kNodeFieldsLen);
      std::memcpy(f + kNodeSecondary, first + HEADER_IMAGE_NODE_DEST_NODE, kNodeFieldsLen);
      return true;
    case FILTER_KIND_IP:
      std::memcpy(f + kIpSource, first + HEADER_IMAGE_IP_SOURCE, 4);
      std::memcpy(f + kIpDest, first + HEADER_IMAGE_IP_DEST, 4);
      std::memcpy(f + kIpTransport, first + HEADER_IMAGE_IP_TRANSPORT, 6);
      std::memcpy(f + kIpTransportCopy, first + HEADER_IMAGE_IP_TRANSPORT, 6);
      f[kIpProtocol] = first[HEADER_IMAGE_IP_PROTOCOL];
      f[kIpProtocolCopy] = first[HEADER_IMAGE_IP_PROTOCOL];
      std::memcpy(f + kIpSourceMask, second + HEADER_IMAGE_IP_SOURCE, 4);
      std::memcpy(f + kIpDestMask, second + HEADER_IMAGE_IP_DEST, 4);
      return true;
    case FILTER_KIND_IPX:
      for (const IpxField& field : kIpxFields) {
        std::memcpy(f + kIpxPrimary + field.partOffset, first + field.imageOffset, field.width);
        std::memcpy(f + kIpxSecondary + field.partOffset, first + field.imageOffset, field.width);
      }
      return true;
    default:
      // Name, settings and counters are already in the record here, so false concerns the filter
      // alone.
      return false;
  }
}

}  // namespace brolt::client
