// ITrafficClassControl: the control service's custom interface, in its
// vtable order, with the identifiers of its class and application.
//
// The library calls it through a proxy that carries each call to the service
// (brolt/wire/protocol.h); the service implements it and answers through
// brolt/wire/stub.h. Every method returns an HRESULT (0 = the call reached the
// service and `status` was written) and writes the service's 32-bit status
// (BROLT_SUCCESS or a BROLT_E_... code, brolt/brolt_records.h) through its
// last argument.
#pragma once

#include <cstdint>

#include "brolt/brolt_records.h"
#include "winsys/com.h"

namespace brolt {

using winsys::com::GUID;
using winsys::com::HRESULT;

// The service's class: {69770600-ACB5-11D1-AC6D-00A0C9669BC0}.
inline constexpr GUID CLSID_TrafficClassControl = {
    0x69770600u, 0xACB5u, 0x11D1u, {0xAC, 0x6D, 0x00, 0xA0, 0xC9, 0x66, 0x9B, 0xC0}};
// ITrafficClassControl: {C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}.
inline constexpr GUID IID_ITrafficClassControl = {
    0xC2E44052u, 0xAD3Eu, 0x11D1u, {0xAC, 0x6D, 0x00, 0xA0, 0xC9, 0x66, 0x9B, 0xC0}};
// The service's application identifier (its access and launch permissions):
// {56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}.
inline constexpr GUID APPID_TrafficClassControl = {
    0x56FA2981u, 0xAD3Eu, 0x11D1u, {0xAC, 0x6D, 0x00, 0xA0, 0xC9, 0x66, 0x9B, 0xC0}};

inline constexpr const char* kClsidText = "{69770600-ACB5-11D1-AC6D-00A0C9669BC0}";
inline constexpr const char* kIidText = "{C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}";
inline constexpr const char* kAppIdText = "{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}";

class ITrafficClassControl : public winsys::com::IUnknown {
 public:
  // Vtable slots 3-6: part of the interface's layout, never called by the
  // library and not carried by the wire protocol. The proxy answers them
  // with E_NOTIMPL; a service may do the same.
  virtual HRESULT ReservedMethod3() = 0;
  virtual HRESULT ReservedMethod4() = 0;
  virtual HRESULT ReservedMethod5() = 0;
  virtual HRESULT ReservedMethod6() = 0;

  // Adds a class on `device` ("ALL" = every adapter). `request` holds
  // `requestLength` meaningful bytes (338 from the library: tag, kind, the two
  // header images, settings and name); the rest of the 366-byte record is zero.
  virtual HRESULT AddTrafficClass(const char* device, std::uint32_t requestLength,
                                  const TrafficClassRequest* request, std::uint32_t* status) = 0;
  // Removes the class described by the request (same layout as add).
  virtual HRESULT RemoveTrafficClass(const char* device, std::uint32_t requestLength,
                                     const TrafficClassRequest* request, std::uint32_t* status) = 0;
  // In: tag, kind and images identify the class (*requestLength = 366).
  // Out on status 0: the request's name (offset 82), settings (66) and
  // counters (338-353) are filled; *requestLength may be updated (never above
  // its value on entry).
  virtual HRESULT GetTrafficClassStats(const char* device, std::uint32_t* requestLength,
                                       TrafficClassRequest* request, std::uint32_t* status) = 0;
  // Lists the device's classes of `kindSelector` (0-3; the service gives it
  // its meaning) into `entries`, an array of *entryBufferLength bytes
  // (whole ClassImages). On status 0: *count entries were filled. On
  // BROLT_E_BUFFER_TOO_SMALL: *count is the number of classes. `capacity` is
  // the caller's capacity in entries, passed through.
  virtual HRESULT EnumerateTrafficClasses(const char* device, std::uint8_t kindSelector,
                                          std::uint32_t capacity, std::uint32_t* count,
                                          std::uint32_t* entryBufferLength, ClassImage* entries,
                                          std::uint32_t* status) = 0;
  // Lists the adapters into `buffer` (*bufferSize bytes). Fills whole
  // AdapterRecords and *count; on BROLT_E_BUFFER_TOO_SMALL sets *bufferSize to
  // the size needed and *count to the number of adapters. `buffer` may be
  // null when *bufferSize is 0.
  virtual HRESULT EnumerateDevices(std::uint32_t* count, std::uint32_t* bufferSize,
                                   AdapterRecord* buffer, std::uint32_t* status) = 0;
  // Sets the classification mode (0-3) of the device.
  virtual HRESULT ControlMode(const char* device, std::uint8_t mode, std::uint32_t* status) = 0;
  // Removes all classes of the device; `mode` (0-3) is passed through.
  virtual HRESULT RemoveAllClasses(const char* device, std::uint8_t mode, std::uint32_t* status) = 0;

 protected:
  ~ITrafficClassControl() = default;
};

}  // namespace brolt
