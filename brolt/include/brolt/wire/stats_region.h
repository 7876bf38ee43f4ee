// The statistics region: a shared-memory table in which the control service
// publishes every class of every adapter with its live counters, so that a
// local client answers statistics requests without a round trip.
//
// The service creates the region (a sealed memfd), writes it, and hands an
// admitted local client a read-only descriptor over the socket (message
// MapStatistics). The client maps it read-only and looks classes up there;
// anything it does not find, or finds changing under it, it asks the
// service as before, so the region is only ever a faster way to the same
// answer.
//
// Layout (host byte order; both ends run on the same host):
//   RegionHeader at 0
//   AdapterSlot[adapterCapacity] at adaptersOffset
//   Entry[entryCapacity] at entriesOffset
// An entry answers for one class on one adapter: the class's identity, its
// name and settings, and its counters there, which the capture thread bumps
// in place. An entry is written under its sequence number: odd while it is
// being written or retired, even and nonzero while it describes a class
// (0: never used). A reader copies what it needs and checks that the
// sequence number did not change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brolt::wire::stats {

inline constexpr std::uint32_t kMagic = 0x54535242u;  // bytes "BRST"
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kImageSize = 30;
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kDeviceNameSize = 64;  // longer device names are not published

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "counters are shared between processes");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "sequence numbers are shared between processes");

struct RegionHeader {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t adapterCapacity;
  std::uint32_t entryCapacity;
  std::uint64_t adaptersOffset;
  std::uint64_t entriesOffset;
  std::uint64_t regionSize;
  // Entries below this index have been used at least once; readers scan
  // no further.
  std::atomic<std::uint32_t> entriesUsed;
  // Set when the service that writes the region ends: nothing in it is
  // current any more.
  std::atomic<std::uint32_t> writerGone;
  // Bumped after every entry published or retired: a reader whose index was
  // built at another value rebuilds it before it gives up on a lookup.
  std::atomic<std::uint64_t> directoryGeneration;
};

struct AdapterSlot {
  char name[kDeviceNameSize];          // NUL-terminated; empty: slot unused
  std::atomic<std::uint64_t> frames;   // every frame the adapter saw
};

// The live counters of one class on one adapter; the capture thread is the
// one writer.
struct Counters {
  std::atomic<std::uint64_t> matchedFrames{0};
  std::atomic<std::uint64_t> matchedBytes{0};
  std::atomic<std::uint64_t> matchedOutgoing{0};
  // Frames the adapter had seen when the class was added (counter 0 counts
  // from there).
  std::uint64_t framesAtStart = 0;
};

struct Entry {
  std::atomic<std::uint32_t> sequence;
  std::uint32_t adapterSlot;       // the adapter's AdapterSlot
  std::uint64_t classId;           // the order classes were added in
  std::uint8_t scopeIsAll;         // 1: the class was added on "ALL"
  std::uint8_t tag;
  std::uint8_t kind;
  std::uint8_t first[kImageSize];
  std::uint8_t second[kImageSize];
  std::uint8_t settings[16];
  char name[kNameSize];            // NUL-terminated
  Counters counters;
};

inline constexpr std::size_t kIpProtocol = 9;
inline constexpr std::size_t kIpSource = 12;
inline constexpr std::size_t kIpTransport = 20;

// Does a statistics request (tag, kind, images) name the class of `entry`?
// By tag, kind and first image; the second image must equal the class's,
// except for an IP class (kind 2), where it carries the addresses
// themselves: masked with the class's masks they give the class's values.
inline bool requestNames(const std::uint8_t* keptFirst, const std::uint8_t* keptSecond, std::uint8_t keptTag,
                         std::uint8_t keptKind, const std::uint8_t* askedFirst, const std::uint8_t* askedSecond,
                         std::uint8_t askedTag, std::uint8_t askedKind) {
  if (keptTag != askedTag || keptKind != askedKind || std::memcmp(keptFirst, askedFirst, kImageSize) != 0)
    return false;
  if (keptKind != 2) return std::memcmp(keptSecond, askedSecond, kImageSize) == 0;
  if (askedSecond[kIpProtocol] != keptSecond[kIpProtocol] ||
      std::memcmp(askedSecond + kIpTransport, keptSecond + kIpTransport, 6) != 0)
    return false;
  for (std::size_t i = kIpSource; i < kIpTransport; ++i)
    if ((askedSecond[i] & keptSecond[i]) != keptFirst[i]) return false;
  return true;
}

}  // namespace brolt::wire::stats
