/*
 * Turns a list of adapters into fixed-size records in a buffer the caller owns. fillAdapterRecords
 * works out how many whole records fit, orders pointers to the adapters and has toAdapterRecord
 * build each record by value. The count and size it reports cover the full list, however few
 * records were written.
 */
#include "adapter_records.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace broltctl {

AdapterRecord toAdapterRecord(const Adapter& adapter) {
  AdapterRecord record;
  // Zeroing first is what terminates both names, since at most size - 1 bytes are copied into
  // each, and it leaves unused address slots at zero.
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.deviceName, adapter.name.data(), std::min(adapter.name.size(), sizeof record.deviceName - 1));
  std::memcpy(record.displayName, adapter.displayName.data(),
              std::min(adapter.displayName.size(), sizeof record.displayName - 1));
  record.supported = adapter.supported ? 1 : 0;
  record.ieee8021p = adapter.ieee8021p ? 1 : 0;
  std::memcpy(record.nodeAddress, adapter.node.data(), sizeof record.nodeAddress);
  const std::size_t addresses = std::min<std::size_t>(adapter.ipv4.size(), BROLT_MAX_ADAPTER_ADDRESSES);
  record.addressCount = static_cast<std::uint8_t>(addresses);
  for (std::size_t a = 0; a < addresses; ++a) std::memcpy(&record.addresses[a], adapter.ipv4[a].data(), 4);
  return record;
}

std::uint32_t fillAdapterRecords(const std::vector<Adapter>& adapters, std::uint32_t* count,
                                 std::uint32_t* bufferSize, AdapterRecord* buffer) {
  if (!count || !bufferSize || (!buffer && *bufferSize != 0)) return BROLT_E_INVALID_ARGS;
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // With three adapters and 1200 bytes, needed is 3 * 548 = 1644 and fit is 1200 / 548 = 2. The
  // product is taken in 64 bits so that it can be capped at the 32-bit maximum below instead of
  // wrapping.
  const std::uint64_t needed = std::uint64_t{adapters.size()} * ADAPTER_RECORD_SIZE;
  const std::size_t fit = std::min<std::size_t>(adapters.size(), *bufferSize / ADAPTER_RECORD_SIZE);

  // Supported adapters first: the caller may read only the first few records
  // and skips the unsupported ones.
  std::vector<const Adapter*> order;
  order.reserve(adapters.size());
  for (const Adapter& adapter : adapters) order.push_back(&adapter);
  std::stable_partition(order.begin(), order.end(), [](const Adapter* adapter) { return adapter->supported; });
  for (std::size_t i = 0; i < fit; ++i) buffer[i] = toAdapterRecord(*order[i]);

  *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(adapters.size(), kMax32));
  *bufferSize = static_cast<std::uint32_t>(std::min(needed, kMax32));
  // An empty list succeeds even with a null buffer of size 0; otherwise such a call is a size
  // query and ends in BROLT_E_BUFFER_TOO_SMALL.
  return fit == adapters.size() ? BROLT_SUCCESS : BROLT_E_BUFFER_TOO_SMALL;
}

}  // namespace broltctl
