/*
 * The ten exports of libbrolt.so, the traffic-class client library. Every
 * function returns BROLT_SUCCESS (0) or a BROLT_E_... status (see
 * brolt/brolt_records.h), except BroltDeInit.
 *
 * Connection: BroltInit connects to the control service of the machine the
 * process works on ($WINSYS_MACHINE, else the default machine), starting the
 * registered service when none is running; BroltInitEx connects to the
 * service on another machine by name or dotted IPv4 address over TCP.
 * One connection per process; call BroltDeInit once per successful init.
 * All calls come from the thread that connected.
 *
 * A "device" is the device name of an AdapterRecord or null for "ALL".
 */
#ifndef BROLT_BROLT_H
#define BROLT_BROLT_H

#include "brolt/brolt_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(BROLT_BUILDING_LIBRARY)
#define BROLT_API __attribute__((visibility("default")))
#else
#define BROLT_API
#endif

BROLT_API BroltStatus BroltInit(void);
BROLT_API BroltStatus BroltInitEx(const char* machine);
BROLT_API void BroltDeInit(void);
BROLT_API BroltStatus BroltAddTrafficClass(const char* device, const TrafficClassFilter* filter,
                                           const ClassSettings* settings, const char* name);
BROLT_API BroltStatus BroltRemoveTrafficClass(const char* device, const TrafficClassFilter* filter,
                                              const ClassSettings* settings, const char* name);
BROLT_API BroltStatus BroltGetTrafficClassStats(const char* device, TrafficClassRecord* record);
BROLT_API BroltStatus BroltEnumerateTrafficClasses(const char* device, uint8_t kindSelector,
                                                   uint32_t capacity, uint32_t* count,
                                                   TrafficClassRecord* buffer, uint32_t* bufferSize);
BROLT_API BroltStatus BroltEnumerateDevices(uint32_t* count, AdapterRecord* buffer, uint32_t* bufferSize);
BROLT_API BroltStatus BroltControlMode(const char* device, uint8_t mode);
BROLT_API BroltStatus BroltRemoveAllClasses(const char* device, uint8_t mode);

#ifdef __cplusplus
}
#endif

#endif /* BROLT_BROLT_H */
