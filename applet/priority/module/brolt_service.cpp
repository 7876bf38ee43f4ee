/*
 * Hands the calls of the applet's service interface to the libbrolt functions of matching name. No
 * state is kept and no argument is checked, so pointers, sizes and modes reach the library just as
 * the caller gave them. A failure is neither retried nor reported here: the library's status goes
 * back unaltered, and the caller decides what to show.
 */
#include "module/brolt_service.h"

#include "brolt/brolt.h"

namespace priority {

BroltStatus BroltService::init() { return BroltInit(); }
BroltStatus BroltService::initEx(const char* machine) { return BroltInitEx(machine); }
void BroltService::deInit() { BroltDeInit(); }
BroltStatus BroltService::addTrafficClass(const char* device, const TrafficClassFilter* filter,
                                          const ClassSettings* settings, const char* name) {
  return BroltAddTrafficClass(device, filter, settings, name);
}
BroltStatus BroltService::removeTrafficClass(const char* device, const TrafficClassFilter* filter,
                                             const ClassSettings* settings, const char* name) {
  return BroltRemoveTrafficClass(device, filter, settings, name);
}
BroltStatus BroltService::getTrafficClassStats(const char* device, TrafficClassRecord* record) {
  return BroltGetTrafficClassStats(device, record);
}
// count, buffer and bufferSize are the caller's own pointers, so whatever the library writes
// through them lands directly in the caller's variables.
BroltStatus BroltService::enumerateTrafficClasses(const char* device, std::uint8_t kindSelector,
                                                  std::uint32_t capacity, std::uint32_t* count,
                                                  TrafficClassRecord* buffer, std::uint32_t* bufferSize) {
  return BroltEnumerateTrafficClasses(device, kindSelector, capacity, count, buffer, bufferSize);
}
BroltStatus BroltService::enumerateDevices(std::uint32_t* count, AdapterRecord* buffer, std::uint32_t* bufferSize) {
  return BroltEnumerateDevices(count, buffer, bufferSize);
}
BroltStatus BroltService::controlMode(const char* device, std::uint8_t mode) { return BroltControlMode(device, mode); }

}  // namespace priority
