// The adapter list as the caller's buffer of 548-byte AdapterRecords.
#pragma once

#include <cstdint>
#include <vector>

#include "adapter_list.h"
#include "brolt/brolt_records.h"

namespace broltctl {

// One adapter as its record: names cut to 255 bytes and terminated, at most
// six IPv4 addresses, every other byte zero.
AdapterRecord toAdapterRecord(const Adapter& adapter);

// Writes as many whole records as fit in *bufferSize bytes, the supported
// adapters first and otherwise in list order, so that a caller whose buffer
// is too small still gets the adapters it can use. Sets *count to the number
// of adapters and *bufferSize to the bytes all of them need. Returns
// BROLT_SUCCESS when all fit, BROLT_E_BUFFER_TOO_SMALL (with the records that
// fit written) when not, BROLT_E_INVALID_ARGS for a null count or size, or a
// null buffer with a nonzero size; then nothing is written. Bytes of the
// buffer past the records written are left as they were.
std::uint32_t fillAdapterRecords(const std::vector<Adapter>& adapters, std::uint32_t* count,
                                 std::uint32_t* bufferSize, AdapterRecord* buffer);

}  // namespace broltctl
