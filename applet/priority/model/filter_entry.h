// One priority filter as the applet keeps it: the records the service
// takes, the name (also the class name in the service), what is pending for
// it, and the name of its registry subkey once saved.
#pragma once

#include <cstring>
#include <string>

#include "brolt/brolt_records.h"
#include "model/filter_state.h"

namespace priority::model {

struct FilterEntry {
  ClassSettings settings{};
  TrafficClassFilter filter{};
  std::string name;
  FilterState state = FilterState::Disabled;
  std::string keyName;  // subkey under the filters key; empty while unsaved
};

// Byte-for-byte equality of two filters, padding included: the filter is
// compared as the 60 bytes the service receives.
inline bool sameFilterBytes(const TrafficClassFilter& a, const TrafficClassFilter& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace priority::model
