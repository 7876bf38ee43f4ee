// The client's ITrafficClassControl: each call becomes one request frame on
// the connection to the service and one reply frame back. The proxy checks
// every reply against what it asked for before it writes a caller's buffer.
//
// A call has a time limit: a service that accepted the connection and then
// does not answer (or answers only part of a reply) fails the call with
// RPC_E_TIMEOUT once the call time-out has passed, and the connection is
// broken for good. A call reuses the connection's buffers: encoding the
// request and reading a reply that arrives whole allocate nothing, and a reply
// is read with one recv.
//
// A service closes a connection that stayed idle too long, telling the
// client that nothing of a next request had arrived (RPC_S_CALL_FAILED_DNE).
// The proxy then connects again (when it was given a way to) and sends the
// request anew: the call never ran, so it runs once.
//
// On a local connection the proxy maps the service's statistics region
// (when asked to) and answers a statistics call through an adapter's device
// name from there, without a round trip; whatever the region cannot answer
// exactly goes to the service.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "brolt/traffic_class_control.h"
#include "brolt/wire/protocol.h"
#include "brolt/wire/stream.h"
#include "stats_region_reader.h"

namespace brolt::client {

inline constexpr std::chrono::milliseconds kDefaultCallTimeout{30000};

struct ProxyOptions {
  std::chrono::milliseconds callTimeout = kDefaultCallTimeout;
  // Opens a new connection to the same server; empty: the proxy cannot.
  std::function<HRESULT(winsys::com::UniqueFd*)> reconnect;
  // After each activation, ask a local server for its statistics region
  // and answer statistics calls from it where it can.
  bool mapStatistics = false;
};

class TrafficClassProxy final : public ITrafficClassControl {
 public:
  // Activates `clsid` on the server at the other end of `connection`, asking
  // for `iid`; on success *out holds one reference.
  static HRESULT activate(winsys::com::UniqueFd connection, const GUID& clsid, const GUID& iid,
                          TrafficClassProxy** out, ProxyOptions options = {});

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
  TrafficClassProxy(winsys::com::UniqueFd connection, const GUID& clsid, ProxyOptions options);
  ~TrafficClassProxy();

  // Sends `request` and receives its reply; a transport or protocol fault
  // breaks the connection for good (the stream is out of step after it).
  HRESULT call(const wire::Request& request, wire::Reply* reply);
  // One request frame out, its reply in. *notExecuted: the server closed the
  // connection before it read the request.
  HRESULT exchange(std::span<const std::uint8_t> frame, wire::MessageType type, wire::Reply* reply,
                   bool* notExecuted);
  // A new connection, activated for ITrafficClassControl.
  bool reconnect();
  // Asks the server for its statistics region and maps it; on any failure
  // the proxy keeps asking the server itself.
  void mapStatistics();
  // Nothing has arrived on the connection and the server has not closed
  // it: the server whose region is mapped is still the one serving. Asked
  // of the socket at most once a millisecond (a service that ends normally
  // marks its region at once; one killed is noticed within that time).
  bool connectionQuiet();
  HRESULT classCall(wire::MessageType type, const char* device, std::uint32_t requestLength,
                    const TrafficClassRequest* request, std::uint32_t* status);
  HRESULT modeCall(wire::MessageType type, const char* device, std::uint8_t mode, std::uint32_t* status);

  winsys::com::UniqueFd connection_;
  GUID clsid_;
  ProxyOptions options_;
  wire::FrameReader reader_;
  std::vector<std::uint8_t> requestFrame_;
  std::atomic<std::uint32_t> references_{1};
  bool broken_ = false;
  std::unique_ptr<StatsRegionReader> statistics_;
  std::chrono::steady_clock::time_point quietUntil_{};
};

}  // namespace brolt::client
