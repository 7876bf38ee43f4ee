// The control service's object: ITrafficClassControl over the class store,
// the adapter list and the packet counters.
//
// Classes are kept per device; "ALL" is a device of its own whose classes
// count on every supported adapter. A class is identified by its filter: tag,
// kind and both header images. Every change is written to the store before
// it is answered, and a new capture snapshot is published after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapter_list.h"
#include "brolt/traffic_class_control.h"
#include "capture_snapshot.h"
#include "class_store.h"
#include "service_log.h"

namespace broltctl {

using winsys::com::GUID;
using winsys::com::HRESULT;

class TrafficClassService final : public brolt::ITrafficClassControl {
 public:
  using AdapterSource = std::function<std::vector<Adapter>()>;

  // Loads the stored classes and modes; nullptr with a message when the store
  // cannot be read.
  static std::unique_ptr<TrafficClassService> create(ClassStore& store, AdapterSource adapters,
                                                     ServiceLog& log, std::string* error);

  // The snapshot the capture thread counts with.
  SnapshotExchange& snapshots() { return snapshots_; }

  // IUnknown: the object lives as long as the service; the count is kept
  // for the log only.
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  HRESULT ReservedMethod3() override { return winsys::com::E_NOTIMPL; }
  HRESULT ReservedMethod4() override { return winsys::com::E_NOTIMPL; }
  HRESULT ReservedMethod5() override { return winsys::com::E_NOTIMPL; }
  HRESULT ReservedMethod6() override { return winsys::com::E_NOTIMPL; }

  HRESULT AddTrafficClass(const char* device, std::uint32_t requestLength,
                          const TrafficClassRequest* request, std::uint32_t* status) override;
  HRESULT RemoveTrafficClass(const char* device, std::uint32_t requestLength,
                             const TrafficClassRequest* request, std::uint32_t* status) override;
  HRESULT GetTrafficClassStats(const char* device, std::uint32_t* requestLength,
                               TrafficClassRequest* request, std::uint32_t* status) override;
  HRESULT EnumerateTrafficClasses(const char* device, std::uint8_t kindSelector, std::uint32_t capacity,
                                  std::uint32_t* count, std::uint32_t* entryBufferLength,
                                  ClassImage* entries, std::uint32_t* status) override;
  HRESULT EnumerateDevices(std::uint32_t* count, std::uint32_t* bufferSize, AdapterRecord* buffer,
                           std::uint32_t* status) override;
  HRESULT ControlMode(const char* device, std::uint8_t mode, std::uint32_t* status) override;
  HRESULT RemoveAllClasses(const char* device, std::uint8_t mode, std::uint32_t* status) override;

  // Classification mode of a device (1 when never set).
  std::uint8_t modeOf(const std::string& device) const;

 private:
  struct LiveClass {
    StoredClass stored;
    std::shared_ptr<ClassCounters> counters;
  };
  enum class DeviceLookup { Found, All, Missing };

  TrafficClassService(ClassStore& store, AdapterSource adapters, ServiceLog& log)
      : store_(store), adapterSource_(std::move(adapters)), log_(log) {}

  // Callers hold mutex_.
  void refreshAdapters();
  DeviceLookup lookupDevice(const char* device, std::string* canonical, std::uint32_t* status);
  std::uint64_t framesSeenBy(const std::string& device) const;
  void publishSnapshot();
  void fillCounters(const LiveClass& live, std::uint8_t out[16]) const;

  ClassStore& store_;
  AdapterSource adapterSource_;
  ServiceLog& log_;
  mutable std::mutex mutex_;
  std::vector<Adapter> adapters_;
  std::map<std::string, std::shared_ptr<std::atomic<std::uint64_t>>> frameCounters_;
  std::vector<LiveClass> classes_;  // in the order they were added
  std::map<std::string, std::uint8_t> modes_;
  SnapshotExchange snapshots_;
  std::atomic<std::uint32_t> references_{1};
};

// Checks a class taken from an add request; BROLT_SUCCESS or the status to
// answer, with a reason for the log.
std::uint32_t validateNewClass(const TrafficClass& cls, std::string* reason);

// The class a request carries (tag, kind, images, settings, name); the name
// stops at its terminator. False when the name has none within 256 bytes.
bool classFromRequest(const TrafficClassRequest& request, TrafficClass* cls);

}  // namespace broltctl
