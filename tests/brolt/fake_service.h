// A scripted control service for the library's tests: it records every call
// as it arrived through the real wire protocol and answers what the test set.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brolt/traffic_class_control.h"
#include "brolt/wire/stub.h"

namespace brolt_test {

using brolt::ITrafficClassControl;
using winsys::com::GUID;
using winsys::com::HRESULT;

struct RecordedCall {
  std::string method;
  std::string device;
  std::uint32_t requestLength = 0;
  std::vector<std::uint8_t> request;  // the first requestLength bytes as they arrived
  std::uint8_t kindOrMode = 0;
  std::uint32_t capacity = 0;
  std::uint32_t entryBufferLength = 0;
  std::uint32_t bufferSize = 0;
};

class FakeService : public ITrafficClassControl {
 public:
  // Answers, set by the test before the call.
  HRESULT hresult = 0;
  std::uint32_t status = 0;
  // GetTrafficClassStats: applied to the request on the way back.
  std::function<void(TrafficClassRequest&)> fillStats;
  // EnumerateTrafficClasses: the count answered and the entries written.
  std::uint32_t classCount = 0;
  std::vector<ClassImage> entries;
  // EnumerateDevices.
  std::uint32_t deviceCount = 0;
  std::uint32_t deviceBufferSizeAnswer = 0;  // 0: leave the size as it came
  std::vector<AdapterRecord> adapters;
  // Interfaces the object has besides IUnknown.
  bool hasTrafficClassControl = true;

  std::vector<RecordedCall> calls() const;
  RecordedCall lastCall() const;
  std::size_t callCount() const;

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  HRESULT ReservedMethod3() override { return winsys::com::E_NOTIMPL; }
  HRESULT ReservedMethod4() override { return winsys::com::E_NOTIMPL; }
  HRESULT ReservedMethod5() override { return winsys::com::E_NOTIMPL; }
  HRESULT ReservedMethod6() override { return winsys::com::E_NOTIMPL; }
  HRESULT AddTrafficClass(const char* device, std::uint32_t requestLength, const TrafficClassRequest* request,
                          std::uint32_t* status) override;
  HRESULT RemoveTrafficClass(const char* device, std::uint32_t requestLength, const TrafficClassRequest* request,
                             std::uint32_t* status) override;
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
  void record(RecordedCall call);
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

// A FakeService served on one end of a socket pair by a thread running the
// real stub; the other end is the connection of the library under test
// (activated as BroltInit does: IUnknown, then ITrafficClassControl).
class ServedFake {
 public:
  ServedFake();
  ~ServedFake();
  ServedFake(const ServedFake&) = delete;
  ServedFake& operator=(const ServedFake&) = delete;

  FakeService& service() { return service_; }
  // Makes the proxy the library's connection (as a successful BroltInit).
  void attachToLibrary();
  // Closes the server's end (the service "goes away").
  void stopServing();
  brolt::wire::ServeResult serveResult();

 private:
  FakeService service_;
  int serverFd_ = -1;
  int clientFd_ = -1;
  std::thread thread_;
  brolt::wire::ServeResult result_;
  bool attached_ = false;
};

// Builds filters the way the applet's wizard does.
TrafficClassFilter nodeFilter(const std::uint8_t dest[6], const std::uint8_t source[6], std::uint16_t etherType);
TrafficClassFilter ipFilter(const char* source, const char* sourceMask, const char* dest, const char* destMask,
                            std::uint16_t sourcePort, std::uint16_t destPort, std::uint8_t protocol);
std::uint32_t ipv4(const char* dotted);  // network order
std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size);

}  // namespace brolt_test
