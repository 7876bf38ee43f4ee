// The classes installed on one scope (an adapter, or "ALL" for every
// adapter), kept in the order they were added and found by their filter in
// constant time.
//
// Add and remove requests name a class by its whole filter (tag, kind and
// both header images); a statistics request names it by tag, kind and first
// image, and an IP class's second image there carries the addresses rather
// than the masks, so each scope keeps one index of each kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "class_store.h"
#include "packet_matcher.h"

namespace broltctl {

// Tag, kind and one or both images, as raw bytes: hashable and comparable.
struct FilterKey {
  std::array<std::uint8_t, 2 + 2 * kHeaderImageSize> bytes{};
  std::size_t used = 0;

  static FilterKey whole(const TrafficClass& cls);       // tag, kind, both images
  static FilterKey statsKey(const TrafficClass& cls);    // tag, kind, first image
  bool operator==(const FilterKey& other) const {
    return used == other.used && std::memcmp(bytes.data(), other.bytes.data(), used) == 0;
  }
};

struct FilterKeyHash {
  std::size_t operator()(const FilterKey& key) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.used));
  }
};

// One class as the service holds it while it runs.
struct LiveClass {
  StoredClass stored;  // stored.device is the scope: an adapter's name or "ALL"
  // The class's counters on each adapter it is installed on: one for an
  // adapter's class, one per supported adapter for an "ALL" class.
  std::unordered_map<std::string, std::shared_ptr<ClassCounters>> counters;
};

class ScopeClasses {
 public:
  using List = std::list<LiveClass>;

  const List& classes() const { return classes_; }
  List& classes() { return classes_; }
  std::size_t size() const { return classes_.size(); }
  std::size_t countOfKind(std::uint8_t kind) const { return kind < kindCounts_.size() ? kindCounts_[kind] : 0; }

  // The class with exactly this filter, or nullptr.
  LiveClass* findFilter(const TrafficClass& cls) const;
  // The class a statistics request names (see statsRequestNames), or nullptr.
  LiveClass* findForStats(const TrafficClass& asked) const;

  // Appends a class; its id must be larger than every id held (add order).
  LiveClass& append(LiveClass live);
  void erase(LiveClass* live);

 private:
  List classes_;
  std::unordered_map<FilterKey, List::iterator, FilterKeyHash> byFilter_;
  std::unordered_multimap<FilterKey, List::iterator, FilterKeyHash> byStatsKey_;
  std::array<std::size_t, 4> kindCounts_{};
};

// Does a statistics request name this class? The request names it by tag,
// kind and first image; its second image must equal the class's, except for
// an IP class, where it carries the addresses themselves: masked with the
// class's masks they must give the class's values.
bool statsRequestNames(const TrafficClass& kept, const TrafficClass& asked);

}  // namespace broltctl
