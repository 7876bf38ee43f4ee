// The service's side of the statistics region (brolt/wire/stats_region.h):
// a sealed memfd that the service writes and hands to admitted local
// clients read-only.
//
// Every class on every adapter gets an entry with its counters; the capture
// thread counts into those counters directly, so what a client reads from
// the region is as current as the service's own answer. An entry is
// withdrawn from readers the moment its class is removed (retire), and
// reused only once no capture snapshot can still count into it (its
// counters' last holder has let go).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brolt/wire/stats_region.h"

namespace broltctl {

struct PublishedClass {
  std::uint64_t id = 0;
  bool onAll = false;
  std::uint8_t tag = 0;
  std::uint8_t kind = 0;
  const std::uint8_t* first = nullptr;     // 30 bytes
  const std::uint8_t* second = nullptr;    // 30 bytes
  const std::uint8_t* settings = nullptr;  // 16 bytes
  std::string name;
};

class StatsRegionWriter {
 public:
  using Counters = brolt::wire::stats::Counters;

  static constexpr std::uint32_t kDefaultAdapters = 256;
  static constexpr std::uint32_t kDefaultEntries = 1u << 17;

  // nullptr with a message when the memory cannot be had; the service then
  // counts on the heap and answers every statistics request itself.
  static std::unique_ptr<StatsRegionWriter> create(std::uint32_t adapterCapacity, std::uint32_t entryCapacity,
                                                   std::string* error);
  ~StatsRegionWriter();
  StatsRegionWriter(const StatsRegionWriter&) = delete;
  StatsRegionWriter& operator=(const StatsRegionWriter&) = delete;

  // A read-only descriptor of the region for clients, and its size.
  int readOnlyDescriptor() const { return readOnlyFd_; }
  std::uint64_t size() const { return size_; }

  // The frame counter of an adapter, a slot of the region (the same slot for
  // the same name each time); nullptr when the name does not fit a slot or
  // every slot is taken.
  std::atomic<std::uint64_t>* adapterFrames(const std::string& name);

  // Publishes a class on an adapter and gives its counters, or nullptr when
  // the adapter has no slot or the region is full (the caller counts on the
  // heap then). The counters stay valid while anyone holds them.
  std::shared_ptr<Counters> publish(const std::string& adapter, const PublishedClass& cls,
                                    std::uint64_t framesAtStart);
  // Withdraws the class whose counters these are from readers at once;
  // counters that are not the region's are ignored.
  void retire(const Counters* counters);

  // How many entries are published (for tests and the status reply).
  std::size_t publishedCount() const;

 private:
  StatsRegionWriter() = default;
  brolt::wire::stats::RegionHeader& header() const;
  brolt::wire::stats::AdapterSlot* adapters() const;
  brolt::wire::stats::Entry* entries() const;
  brolt::wire::stats::Entry* entryOf(const Counters* counters) const;
  int adapterSlot(const std::string& name);  // -1: no slot
  void release(std::uint32_t index);

  int fd_ = -1;
  int readOnlyFd_ = -1;
  std::uint8_t* base_ = nullptr;
  std::uint64_t size_ = 0;
  // Entries whose counters nobody holds any more, and the published count;
  // the last holder may be the capture thread, so both take the lock.
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> free_;
  std::size_t published_ = 0;
  std::uint32_t adaptersUsed_ = 0;  // guarded by mutex_
};

}  // namespace broltctl
