// The applet's way to the control service: straight through to libbrolt.
#pragma once

#include "model/traffic_class_service.h"

namespace priority {

// Has no data members, so an instance carries nothing from one call to the next. It declares no
// destructor either: letting an instance go out of scope does not call deInit(), and code that has
// called init() or initEx() must do so itself. Being final, it cannot be extended; a different
// service has to implement the base interface instead.
class BroltService final : public model::TrafficClassService {
 public:
  BroltStatus init() override;
  BroltStatus initEx(const char* machine) override;
  void deInit() override;
  BroltStatus addTrafficClass(const char* device, const TrafficClassFilter* filter, const ClassSettings* settings,
                              const char* name) override;
  BroltStatus removeTrafficClass(const char* device, const TrafficClassFilter* filter,
                                 const ClassSettings* settings, const char* name) override;
  BroltStatus getTrafficClassStats(const char* device, TrafficClassRecord* record) override;
  BroltStatus enumerateTrafficClasses(const char* device, std::uint8_t kindSelector, std::uint32_t capacity,
                                      std::uint32_t* count, TrafficClassRecord* buffer,
                                      std::uint32_t* bufferSize) override;
  BroltStatus enumerateDevices(std::uint32_t* count, AdapterRecord* buffer, std::uint32_t* bufferSize) override;
  BroltStatus controlMode(const char* device, std::uint8_t mode) override;
};

}  // namespace priority
