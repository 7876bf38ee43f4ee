#include "class_index.h"

#include <algorithm>

namespace broltctl {

namespace {

FilterKey keyOf(const TrafficClass& cls, bool withSecond) {
  FilterKey key;
  key.bytes[0] = cls.tag;
  key.bytes[1] = cls.kind;
  std::memcpy(key.bytes.data() + 2, cls.first.data(), kHeaderImageSize);
  key.used = 2 + kHeaderImageSize;
  if (withSecond) {
    std::memcpy(key.bytes.data() + key.used, cls.second.data(), kHeaderImageSize);
    key.used += kHeaderImageSize;
  }
  return key;
}


}  // namespace

FilterKey FilterKey::whole(const TrafficClass& cls) { return keyOf(cls, true); }
FilterKey FilterKey::statsKey(const TrafficClass& cls) { return keyOf(cls, false); }

bool statsRequestNames(const TrafficClass& kept, const TrafficClass& asked) {
  // The client's copy of the statistics region answers by the same rule.
  return brolt::wire::stats::requestNames(kept.first.data(), kept.second.data(), kept.tag, kept.kind,
                                          asked.first.data(), asked.second.data(), asked.tag, asked.kind);
}

LiveClass* ScopeClasses::findFilter(const TrafficClass& cls) const {
  auto found = byFilter_.find(FilterKey::whole(cls));
  return found == byFilter_.end() ? nullptr : &*found->second;
}

LiveClass* ScopeClasses::findForStats(const TrafficClass& asked) const {
  // Several IP classes may share a first image and differ in their masks;
  // the first one added that the request names answers.
  LiveClass* best = nullptr;
  auto [begin, end] = byStatsKey_.equal_range(FilterKey::statsKey(asked));
  for (auto it = begin; it != end; ++it) {
    LiveClass& live = *it->second;
    if (!statsRequestNames(live.stored.cls, asked)) continue;
    if (!best || live.stored.id < best->stored.id) best = &live;
  }
  return best;
}

LiveClass& ScopeClasses::append(LiveClass live) {
  const std::uint8_t kind = live.stored.cls.kind;
  classes_.push_back(std::move(live));
  auto it = std::prev(classes_.end());
  byFilter_.emplace(FilterKey::whole(it->stored.cls), it);  // a stored duplicate keeps the older entry
  byStatsKey_.emplace(FilterKey::statsKey(it->stored.cls), it);
  if (kind < kindCounts_.size()) ++kindCounts_[kind];
  return *it;
}

void ScopeClasses::erase(LiveClass* live) {
  const FilterKey whole = FilterKey::whole(live->stored.cls);
  const FilterKey stats = FilterKey::statsKey(live->stored.cls);
  List::iterator position = classes_.end();
  for (auto [it, end] = byStatsKey_.equal_range(stats); it != end; ++it) {
    if (&*it->second != live) continue;
    position = it->second;
    byStatsKey_.erase(it);
    break;
  }
  if (position == classes_.end()) return;
  if (auto indexed = byFilter_.find(whole); indexed != byFilter_.end() && &*indexed->second == live) {
    byFilter_.erase(indexed);
    // A stored duplicate of the same filter takes its place in the index.
    for (auto [it, end] = byStatsKey_.equal_range(stats); it != end; ++it) {
      if (!it->second->stored.cls.sameFilter(live->stored.cls)) continue;
      byFilter_.emplace(whole, it->second);
      break;
    }
  }
  const std::uint8_t kind = live->stored.cls.kind;
  if (kind < kindCounts_.size()) --kindCounts_[kind];
  classes_.erase(position);
}

}  // namespace broltctl
