// Classifies Ethernet frames against the traffic classes of one adapter.
//
// Each class becomes a (mask, value) pair over a fixed-size key that is cut
// from the frame once per kind: the Ethernet header for node classes, the
// IPv4 header and the first six transport bytes for IP classes, the IPX
// header for IPX classes. Classes of one kind that share a mask form a group,
// and each group keeps its values in an open-addressing hash table, so a
// frame costs one masked lookup per group, however many classes there are.
// Matching allocates nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brolt/wire/stats_region.h"
#include "header_image.h"

namespace broltctl {

// The counters of one class on one adapter. One capture thread writes them;
// any thread may read them, and local clients too where they live in the
// statistics region.
using ClassCounters = brolt::wire::stats::Counters;

// The keys a frame offers to each kind of class. Exposed for tests.
struct FrameKeys {
  std::uint64_t node[2] = {0, 0};
  std::uint64_t ip[2] = {0, 0};
  std::uint64_t ipx[4] = {0, 0, 0, 0};
  bool hasNode = false;
  bool hasIp = false;
  bool hasIpx = false;
};
// Cuts the keys out of a frame (captured bytes only). False when the frame
// is too short to be Ethernet.
bool extractFrameKeys(const std::uint8_t* frame, std::size_t length, FrameKeys* keys);

// Builds the (mask, value) key image of a class; false with a reason when the
// class cannot be matched (unknown kind, value bits outside an IP mask).
struct ClassKey {
  std::uint8_t kind = 0;
  std::uint64_t mask[4] = {0, 0, 0, 0};
  std::uint64_t value[4] = {0, 0, 0, 0};
};
bool compileClassKey(const TrafficClass& cls, ClassKey* key, std::string* reason);

class CompiledClassSet {
 public:
  struct Input {
    const TrafficClass* cls;
    ClassCounters* counters;
  };

  CompiledClassSet() = default;
  // Classes that cannot be compiled are left out (the service refuses them
  // before they get here).
  explicit CompiledClassSet(std::span<const Input> classes);

  std::size_t classCount() const { return counters_.size(); }
  std::size_t groupCount() const;

  // Calls onMatch(index) for every class (index into the input) the frame
  // matches. `length` is the number of captured bytes.
  template <typename OnMatch>
  void forEachMatch(const std::uint8_t* frame, std::size_t length, OnMatch&& onMatch) const {
    FrameKeys keys;
    if (counters_.empty() || !extractFrameKeys(frame, length, &keys)) return;
    if (keys.hasNode) matchGroups(node_, keys.node, onMatch);
    if (keys.hasIp) matchGroups(ip_, keys.ip, onMatch);
    if (keys.hasIpx) matchGroups(ipx_, keys.ipx, onMatch);
  }

  // Counts one frame into the counters of the classes it matches.
  // `wireLength` is the frame's length on the wire (for the byte counter).
  void count(const std::uint8_t* frame, std::size_t length, std::size_t wireLength,
             bool outgoing) const;

 private:
  template <std::size_t W>
  struct Slot {
    std::uint64_t value[W];
    std::uint32_t begin;  // range in members_; begin == end marks an empty slot
    std::uint32_t end;
  };
  template <std::size_t W>
  struct Group {
    std::uint64_t mask[W];
    std::vector<Slot<W>> slots;  // size is a power of two
    std::uint64_t slotMask = 0;
  };

  template <std::size_t W>
  static std::uint64_t hashKey(const std::uint64_t* key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < W; ++i) {
      h ^= key[i] * 0xC2B2AE3D27D4EB4Full;
      h = (h << 31) | (h >> 33);
      h *= 0x165667B19E3779F9ull;
    }
    return h ^ (h >> 29);
  }

  template <std::size_t W, typename OnMatch>
  void matchGroups(const std::vector<Group<W>>& groups, const std::uint64_t* key,
                   OnMatch& onMatch) const {
    for (const Group<W>& group : groups) {
      std::uint64_t masked[W];
      for (std::size_t i = 0; i < W; ++i) masked[i] = key[i] & group.mask[i];
      std::uint64_t at = hashKey<W>(masked) & group.slotMask;
      for (;;) {
        const Slot<W>& slot = group.slots[at];
        if (slot.begin == slot.end) break;
        bool same = true;
        for (std::size_t i = 0; i < W; ++i) same &= slot.value[i] == masked[i];
        if (same) {
          for (std::uint32_t m = slot.begin; m < slot.end; ++m) onMatch(members_[m]);
          break;
        }
        at = (at + 1) & group.slotMask;
      }
    }
  }

  template <std::size_t W>
  static void buildGroups(std::vector<Group<W>>* groups, std::vector<std::uint32_t>* members,
                          const std::vector<std::pair<ClassKey, std::uint32_t>>& keys);

  std::vector<Group<2>> node_;
  std::vector<Group<2>> ip_;
  std::vector<Group<4>> ipx_;
  std::vector<std::uint32_t> members_;  // class indices, grouped by slot
  std::vector<ClassCounters*> counters_;
};

}  // namespace broltctl
