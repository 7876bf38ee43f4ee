// What the capture thread needs to count frames: per host interface, the
// compiled classes and the frame counter. The service publishes a new
// snapshot whenever classes, modes or adapters change; the capture thread
// picks it up between batches of frames, so matching never takes a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

class SnapshotExchange {
 public:
  void publish(std::shared_ptr<const CaptureSnapshot> snapshot) {
    std::lock_guard lock(mutex_);
    current_ = std::move(snapshot);
    generation_.fetch_add(1, std::memory_order_release);
  }
  std::shared_ptr<const CaptureSnapshot> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CaptureSnapshot> current_ = std::make_shared<CaptureSnapshot>();
  std::atomic<std::uint64_t> generation_{1};
};

}  // namespace broltctl
