// Requests as the library builds them from a class, for tests that talk to
// the service object or its socket directly.
#pragma once

#include <cstring>
#include <string>

#include "brolt/brolt_records.h"
#include "header_image.h"

namespace broltctl::testing {

// The add/remove request (338 meaningful bytes): images as given.
inline TrafficClassRequest addRequest(const TrafficClass& cls) {
  TrafficClassRequest request{};
  request.image.tag = cls.tag;
  request.image.kind = cls.kind;
  std::memcpy(request.image.first.bytes, cls.first.data(), 30);
  std::memcpy(request.image.second.bytes, cls.second.data(), 30);
  std::memcpy(request.image.settings, cls.settings.data(), 16);
  std::memcpy(request.image.name, cls.name.data(), std::min<std::size_t>(cls.name.size(), 256));
  return request;
}

// The statistics request: no name or settings; for IP classes the second
// image carries the addresses themselves (`sourceAddress`, `destAddress`
// network order bytes) rather than the masks.
inline TrafficClassRequest statsRequest(const TrafficClass& cls, const std::uint8_t* sourceAddress = nullptr,
                                        const std::uint8_t* destAddress = nullptr) {
  TrafficClassRequest request{};
  request.image.tag = cls.tag;
  request.image.kind = cls.kind;
  std::memcpy(request.image.first.bytes, cls.first.data(), 30);
  std::memcpy(request.image.second.bytes, cls.second.data(), 30);
  if (cls.kind == kKindIp) {
    std::memcpy(request.image.second.bytes + ip_image::kSource,
                sourceAddress ? sourceAddress : cls.first.data() + ip_image::kSource, 4);
    std::memcpy(request.image.second.bytes + ip_image::kDestination,
                destAddress ? destAddress : cls.first.data() + ip_image::kDestination, 4);
  }
  return request;
}

inline std::uint32_t counterOf(const ClassImage& image, int index) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | image.counters[index * 4 + i];
  return value;
}

inline void setSettings(TrafficClass& cls, std::uint8_t tagging, std::uint32_t priority) {
  cls.settings = {};
  cls.settings[0] = 2;
  cls.settings[4] = tagging;
  for (int i = 0; i < 4; ++i) cls.settings[8 + i] = static_cast<std::uint8_t>(priority >> (8 * i));
}

}  // namespace broltctl::testing
