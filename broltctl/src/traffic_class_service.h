// The control service's object: ITrafficClassControl over the class store,
// the adapter list and the packet counters.
//
// A class is installed on one adapter or on "ALL": every supported adapter,
// including one that appears later. Through an adapter's device name a
// caller sees that adapter's own classes and the "ALL" classes, each with
// the adapter's own counters; through "ALL" it sees the "ALL" classes with
// their counters summed over the adapters. A class is identified by its
// filter: tag, kind and both header images. Every change is written to the
// store before it is answered; lookups of devices and classes take constant
// time, and the capture's snapshot is rebuilt once per burst of changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "adapter_list.h"
#include "brolt/traffic_class_control.h"
#include "capture_snapshot.h"
#include "class_index.h"
#include "class_store.h"
#include "service_log.h"
#include "stats_region_writer.h"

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
  // The shared statistics region local clients may map; nullptr when the
  // service could not create one.
  const StatsRegionWriter* statisticsRegion() const { return region_.get(); }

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

  // What the service holds now (for its status reply).
  std::size_t adapterCount() const;
  std::size_t classCount() const;

  // Classification mode of a device (1 when never set).
  std::uint8_t modeOf(const std::string& device) const;

  // The most classes one adapter sees: its own and the "ALL" classes. An add
  // that would pass it is refused with BROLT_E_NO_MEMORY, as enumeration
  // cannot return more.
  static constexpr std::size_t kMaxClassesPerDevice = 65535;

 private:
  enum class DeviceLookup { Adapter, All, Missing };

  TrafficClassService(ClassStore& store, AdapterSource adapters, ServiceLog& log)
      : store_(store), adapterSource_(std::move(adapters)), log_(log) {}

  // Callers hold mutex_ unless said otherwise.
  DeviceLookup findDevice(const char* device, std::string* canonical, std::uint32_t* status) const;
  // As findDevice; an unknown name has the adapters listed again (without
  // the lock: the listing reads sysfs) and is looked up once more. Takes and
  // gives back `lock`.
  DeviceLookup lookupDevice(const char* device, std::unique_lock<std::mutex>& lock, std::string* canonical,
                            std::uint32_t* status);
  // Lists the host's adapters without holding mutex_; concurrent callers
  // share one listing.
  void rescanAdapters(std::unique_lock<std::mutex>& lock);
  void installAdapters(std::vector<Adapter> adapters);
  bool isSupportedAdapter(const std::string& name) const;
  // A class's counters on an adapter: an entry of the statistics region,
  // or on the heap when the region has no room.
  std::shared_ptr<ClassCounters> newCounters(const std::string& adapter, const LiveClass& live) const;
  // Gives every class an adapter sees counters there, or takes them away
  // (the region's entries withdrawn) when the adapter has gone.
  void addCountersForAdapter(const std::string& adapter);
  void dropCountersForAdapter(const std::string& adapter);

  ScopeClasses& scope(const std::string& name) { return scopes_[name]; }
  const ScopeClasses* findScope(const std::string& name) const;
  // Classes a caller sees through `device`: its own and, for an adapter,
  // the "ALL" classes, in the order they were added.
  std::vector<const LiveClass*> visibleClasses(const std::string& device, DeviceLookup lookup,
                                              std::uint8_t kindSelector) const;
  std::size_t visibleCount(const std::string& device, DeviceLookup lookup, std::uint8_t kindSelector) const;
  // The most classes an adapter sees that a class added on `device` would
  // reach: that adapter's for an adapter, the fullest adapter's for "ALL".
  std::size_t classesOnFullestAdapter(const std::string& device, DeviceLookup lookup) const;
  void insertLive(LiveClass live);
  void eraseLive(LiveClass* live);

  std::uint64_t framesSeenBy(const std::string& adapter) const;
  // Counters as the caller asked for them: one adapter's, or the sum over the
  // supported adapters for "ALL".
  void fillCounters(const LiveClass& live, const std::string& device, DeviceLookup lookup,
                    std::uint8_t out[16]) const;
  std::shared_ptr<const CaptureSnapshot> buildSnapshot();

  ClassStore& store_;
  AdapterSource adapterSource_;
  ServiceLog& log_;
  // Declared before everything that holds counters, so it outlives them.
  std::unique_ptr<StatsRegionWriter> region_;
  mutable std::mutex mutex_;
  std::vector<Adapter> adapters_;
  std::unordered_map<std::string, std::size_t> adapterIndex_;  // name -> position in adapters_
  std::map<std::string, std::shared_ptr<std::atomic<std::uint64_t>>> frameCounters_;
  // Classes by scope: adapter names and "ALL".
  std::unordered_map<std::string, ScopeClasses> scopes_;
  // How many adapters hold a class of each filter on their own (for the
  // "ALL" add's duplicate test).
  std::unordered_map<FilterKey, std::size_t, FilterKeyHash> adapterFilters_;
  std::size_t classCount_ = 0;
  std::map<std::string, std::uint8_t> modes_;
  SnapshotExchange snapshots_;
  std::atomic<std::uint32_t> references_{1};
  // Adapter listings: one at a time; a caller that waited for another's
  // listing uses it instead of starting its own.
  std::mutex scanMutex_;
  std::uint64_t scansDone_ = 0;  // guarded by mutex_
};

// Checks a class taken from an add request; BROLT_SUCCESS or the status to
// answer, with a reason for the log.
std::uint32_t validateNewClass(const TrafficClass& cls, std::string* reason);

// The class a request carries (tag, kind, images, settings, name); the name
// stops at its terminator. False when the name has none within 256 bytes.
bool classFromRequest(const TrafficClassRequest& request, TrafficClass* cls);

}  // namespace broltctl
