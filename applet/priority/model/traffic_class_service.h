// The calls the applet makes to the priority control service, in the shape
// of the client library's exports. The applet's module forwards them to
// libbrolt (BroltService); tests give the model a scripted fake.
#pragma once

#include <cstdint>

#include "brolt/brolt_records.h"

namespace priority::model {

class TrafficClassService {
 public:
  virtual ~TrafficClassService() = default;
  virtual BroltStatus init() = 0;
  virtual BroltStatus initEx(const char* machine) = 0;
  virtual void deInit() = 0;
  virtual BroltStatus addTrafficClass(const char* device, const TrafficClassFilter* filter,
                                      const ClassSettings* settings, const char* name) = 0;
  virtual BroltStatus removeTrafficClass(const char* device, const TrafficClassFilter* filter,
                                         const ClassSettings* settings, const char* name) = 0;
  virtual BroltStatus getTrafficClassStats(const char* device, TrafficClassRecord* record) = 0;
  virtual BroltStatus enumerateTrafficClasses(const char* device, std::uint8_t kindSelector,
                                              std::uint32_t capacity, std::uint32_t* count,
                                              TrafficClassRecord* buffer, std::uint32_t* bufferSize) = 0;
  virtual BroltStatus enumerateDevices(std::uint32_t* count, AdapterRecord* buffer,
                                       std::uint32_t* bufferSize) = 0;
  virtual BroltStatus controlMode(const char* device, std::uint8_t mode) = 0;
};

}  // namespace priority::model
