/*
 * Asks the service for its adapters in one call, keeps the supported ones as entries, and switches
 * each kept adapter to mode 1. A failure at either step is reported and the work goes on, so the
 * caller still gets what was listed. The finished list can then be counted for adapters with
 * tagging on.
 */
#include "model/adapters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "resources/string_table.h"

namespace priority::model {
namespace {

// A name field up to its NUL, or all of it when the service left none.
std::string fieldText(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }

}  // namespace

AdapterList initAdapters(TrafficClassService& service, StatusReporter& reporter) {
  std::vector<AdapterRecord> buffer(kAdapterBufferRecords);
  std::uint32_t count = 0;
  std::uint32_t size = kAdapterBufferSize;
  const BroltStatus status = service.enumerateDevices(&count, buffer.data(), &size);
  if (status != BROLT_SUCCESS) reporter.showStatusError(status, resources::kPrefixInitAdapters);

  AdapterList adapters;
  // The count comes from the service and may exceed the records there is room for, so a count of 5
  // still reads three.
  const std::size_t usable = std::min<std::size_t>(count, buffer.size());
  for (std::size_t i = 0; i < usable; ++i) {
    const AdapterRecord& record = buffer[i];
    if (record.supported == 0) continue;
    AdapterEntry entry;
    entry.displayName = fieldText(record.displayName, sizeof record.displayName);
    entry.deviceName = fieldText(record.deviceName, sizeof record.deviceName);
    entry.taggingFlag = record.ieee8021p;
    adapters.push_back(entry);
    // The entry is already in the list here, so an adapter whose mode switch fails stays in it.
    const BroltStatus modeStatus = service.controlMode(adapters.back().deviceName.c_str(), 1);
    if (modeStatus != BROLT_SUCCESS) reporter.showStatusError(modeStatus, resources::kPrefixInitAdapters);
  }
  return adapters;
}

std::size_t countTaggingAdapters(const AdapterList& adapters) {
  return static_cast<std::size_t>(
      std::count_if(adapters.begin(), adapters.end(), [](const AdapterEntry& a) { return a.taggingFlag != 0; }));
}

}  // namespace priority::model
