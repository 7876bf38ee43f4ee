// The client's ITrafficClassControl: each call becomes one request frame on
// the connection to the service and one reply frame back. The proxy checks
// every reply against what it asked for before it writes a caller's buffer.
#pragma once

#include <atomic>

#include "brolt/traffic_class_control.h"
#include "brolt/wire/protocol.h"

namespace brolt::client {

class TrafficClassProxy final : public ITrafficClassControl {
 public:
  // Activates `clsid` on the server at the other end of `connection`, asking
  // for `iid`; on success *out holds one reference.
  static HRESULT activate(winsys::com::UniqueFd connection, const GUID& clsid, const GUID& iid,
                          TrafficClassProxy** out);

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  HRESULT ReservedMethod3() override;
  HRESULT ReservedMethod4() override;
  HRESULT ReservedMethod5() override;
  HRESULT ReservedMethod6() override;

  HRESULT AddTrafficClass(const char* device, std::uint32_t requestLength, const TrafficClassRequest* request,
                          std::uint32_t* status) override;
  HRESULT RemoveTrafficClass(const char* device, std::uint32_t requestLength,
                             const TrafficClassRequest* request, std::uint32_t* status) override;
  HRESULT GetTrafficClassStats(const char* device, std::uint32_t* requestLength, TrafficClassRequest* request,
                               std::uint32_t* status) override;
  HRESULT EnumerateTrafficClasses(const char* device, std::uint8_t kindSelector, std::uint32_t capacity,
                                  std::uint32_t* count, std::uint32_t* entryBufferLength, ClassImage* entries,
                                  std::uint32_t* status) override;
  HRESULT EnumerateDevices(std::uint32_t* count, std::uint32_t* bufferSize, AdapterRecord* buffer,
                           std::uint32_t* status) override;
  HRESULT ControlMode(const char* device, std::uint8_t mode, std::uint32_t* status) override;
  HRESULT RemoveAllClasses(const char* device, std::uint8_t mode, std::uint32_t* status) override;

 private:
  explicit TrafficClassProxy(winsys::com::UniqueFd connection);
  ~TrafficClassProxy();

  // Sends `request` and receives its reply; a transport or protocol fault
  // breaks the connection for good (the stream is out of step after it).
  HRESULT call(const wire::Request& request, wire::Reply* reply);
  HRESULT classCall(wire::MessageType type, const char* device, std::uint32_t requestLength,
                    const TrafficClassRequest* request, std::uint32_t* status);
  HRESULT modeCall(wire::MessageType type, const char* device, std::uint8_t mode, std::uint32_t* status);

  winsys::com::UniqueFd connection_;
  std::atomic<std::uint32_t> references_{1};
  bool broken_ = false;
};

}  // namespace brolt::client
