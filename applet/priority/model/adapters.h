// The adapters the applet works on: the supported ones the service listed
// at start, each switched to classification mode 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/status_reporter.h"
#include "model/traffic_class_service.h"

namespace priority::model {

struct AdapterEntry {
  std::string displayName;  // shown in the filters page's adapter list
  std::string deviceName;   // addresses the adapter in every service call
  std::uint16_t taggingFlag = 0;  // nonzero: IEEE 802.1p tagging is on
};

using AdapterList = std::vector<AdapterEntry>;

// The enumeration buffer: 2048 bytes, room for three whole records.
inline constexpr std::uint32_t kAdapterBufferSize = 2048;
inline constexpr std::size_t kAdapterBufferRecords = kAdapterBufferSize / ADAPTER_RECORD_SIZE;

// Lists the adapters and sets mode 1 on each supported one. Enumeration and
// mode failures are shown with the "Failed to initialize adapters:" prefix;
// the adapters that were listed are kept.
AdapterList initAdapters(TrafficClassService& service, StatusReporter& reporter);

std::size_t countTaggingAdapters(const AdapterList& adapters);

}  // namespace priority::model
