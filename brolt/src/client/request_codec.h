// The conversions between the caller's records and the service's class
// images: filters into the two header images of a request, and enumeration
// entries back into TrafficClassRecords.
#pragma once

#include "brolt/brolt_records.h"

namespace brolt::client {

// Add and remove send the masked addresses and the masks of an IP filter;
// statistics send the masked addresses and the addresses themselves.
enum class FilterPurpose { AddOrRemove, Statistics };

// Writes tag, kind and both header images into a zero-filled request.
// BROLT_E_INVALID_FILTER for a kind other than 1, 2 or 3 (nothing written).
BroltStatus encodeFilter(const TrafficClassFilter& filter, FilterPurpose purpose, TrafficClassRequest* request);

// The add-only ethertype test of a node filter: 0 or at least 0x0600 (a
// value below is an IEEE 802.3 length, not a type). True for other kinds.
bool etherTypeAcceptable(const TrafficClassFilter& filter);

// Converts one enumeration entry into a record (zeroed first): tag, kind, the
// filter decoded by kind, name, settings and counters. For an unknown kind
// the filter beyond tag and kind stays zero and false is returned.
bool decodeEntry(const ClassImage& entry, TrafficClassRecord* record);

// Copies a NUL-terminated name out of a 256-byte field, terminator included;
// a field without a terminator gives its first 255 bytes.
void copyName(char (&to)[BROLT_NAME_SIZE], const char* fromField);

}  // namespace brolt::client
