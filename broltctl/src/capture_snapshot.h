// What the capture thread needs to count frames: per host interface, the
// compiled classes and the frame counter. The capture thread picks a new
// snapshot up between batches of frames, so matching never takes a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "packet_matcher.h"

namespace broltctl {

struct AdapterCapture {
  int ifindex = 0;
  std::string name;
  std::shared_ptr<std::atomic<std::uint64_t>> frames;  // every frame seen on the adapter
  CompiledClassSet classes;                            // empty while classification is off
};

struct CaptureSnapshot {
  std::vector<AdapterCapture> adapters;
  // Keeps the counters of the compiled classes alive while the capture
  // thread may still count into them.
  std::vector<std::shared_ptr<ClassCounters>> counters;

  const AdapterCapture* find(int ifindex) const {
    for (const AdapterCapture& adapter : adapters)
      if (adapter.ifindex == ifindex) return &adapter;
    return nullptr;
  }
};

// Hands the capture thread the current snapshot. A change of classes, modes
// or adapters only marks the snapshot stale, in constant time; the next
// reader (the capture thread before its next batch of frames) has it built
// once for however many changes came in between, so a burst of adds costs
// one build, not one per add.
class SnapshotExchange {
 public:
  using Builder = std::function<std::shared_ptr<const CaptureSnapshot>()>;

  // The builder takes the service's lock: never call current() or
  // generation() while holding it.
  void setBuilder(Builder builder) {
    std::lock_guard lock(buildMutex_);
    builder_ = std::move(builder);
  }
  void invalidate() { stale_.store(true, std::memory_order_release); }

  std::shared_ptr<const CaptureSnapshot> current() {
    refresh();
    std::lock_guard lock(mutex_);
    return current_;
  }
  std::uint64_t generation() {
    refresh();
    return generation_.load(std::memory_order_acquire);
  }

 private:
  void refresh() {
    if (!stale_.load(std::memory_order_acquire)) return;
    std::lock_guard build(buildMutex_);
    if (!stale_.exchange(false, std::memory_order_acq_rel) || !builder_) return;
    std::shared_ptr<const CaptureSnapshot> snapshot;
    try {
      snapshot = builder_();
    } catch (const std::bad_alloc&) {
      // Out of memory: the capture goes on with the snapshot it has, and
      // the next reader tries again.
      stale_.store(true, std::memory_order_release);
      return;
    }
    std::lock_guard lock(mutex_);
    current_ = std::move(snapshot);
    generation_.fetch_add(1, std::memory_order_release);
  }

  std::mutex buildMutex_;
  Builder builder_;
  std::atomic<bool> stale_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<const CaptureSnapshot> current_ = std::make_shared<CaptureSnapshot>();
  std::atomic<std::uint64_t> generation_{1};
};

}  // namespace broltctl
