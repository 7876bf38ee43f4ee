// The client's side of the statistics region (brolt/wire/stats_region.h):
// the service's read-only table of classes and counters, mapped into the
// process, so that a statistics call through an adapter's device name is
// answered without a round trip.
//
// A lookup answers only what it can answer exactly as the service would:
// a class it finds live and unchanged while it read it. Everything else
// (an unknown device or class, "ALL", an entry being rewritten) is a miss,
// and the caller asks the service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "brolt/brolt_records.h"
#include "brolt/wire/stats_region.h"

namespace brolt::client {

class StatsRegionReader {
 public:
  // Maps the region behind `descriptor` (the reader keeps its own mapping;
  // the caller still owns the descriptor). nullptr when it is not a region
  // of this version or its header does not fit its size.
  static std::unique_ptr<StatsRegionReader> map(int descriptor, std::string* error);
  ~StatsRegionReader();
  StatsRegionReader(const StatsRegionReader&) = delete;
  StatsRegionReader& operator=(const StatsRegionReader&) = delete;

  // Answers a statistics request on `device` from the region: on a hit the
  // request's name, settings and counters are written as the service writes
  // them and true is returned; on a miss nothing is written.
  bool answer(const char* device, TrafficClassRequest* request);

 private:
  StatsRegionReader() = default;
  const wire::stats::RegionHeader& header() const;
  const wire::stats::AdapterSlot* adapters() const;
  const wire::stats::Entry* entries() const;
  void rebuildIndex();

  const std::uint8_t* base_ = nullptr;
  std::uint64_t size_ = 0;
  // Entries by device name and the request's tag, kind and first image.
  std::uint64_t indexedGeneration_ = 0;
  std::unordered_map<std::string, std::vector<std::uint32_t>> index_;
  std::string key_;  // reused for lookups, so a hit allocates nothing
};

}  // namespace brolt::client
