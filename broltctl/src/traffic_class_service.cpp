#include "traffic_class_service.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "adapter_records.h"

namespace broltctl {
namespace {

using winsys::com::S_OK;

constexpr std::uint8_t kDefaultMode = 1;
constexpr std::size_t kCountersEnd = 4 + 350;  // the stats request must reach past the counters

bool isAllDevices(const char* device) { return strcasecmp(device, BROLT_ALL_DEVICES) == 0; }

void putLe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool zeroOutside(const HeaderImage& image, std::initializer_list<std::pair<std::size_t, std::size_t>> fields) {
  std::array<bool, kHeaderImageSize> used{};
  for (auto [offset, width] : fields)
    for (std::size_t i = 0; i < width; ++i) used[offset + i] = true;
  for (std::size_t i = 0; i < kHeaderImageSize; ++i)
    if (!used[i] && image[i] != 0) return false;
  return true;
}

bool rangeEqual(const HeaderImage& a, const HeaderImage& b, std::size_t offset, std::size_t width) {
  return std::equal(a.begin() + offset, a.begin() + offset + width, b.begin() + offset);
}

std::uint16_t be16(const HeaderImage& image, std::size_t offset) {
  return static_cast<std::uint16_t>(image[offset] << 8 | image[offset + 1]);
}

}  // namespace

bool classFromRequest(const TrafficClassRequest& request, TrafficClass* cls) {
  const ClassImage& image = request.image;
  cls->tag = image.tag;
  cls->kind = image.kind;
  std::memcpy(cls->first.data(), image.first.bytes, kHeaderImageSize);
  std::memcpy(cls->second.data(), image.second.bytes, kHeaderImageSize);
  std::memcpy(cls->settings.data(), image.settings, kSettingsSize);
  const void* end = std::memchr(image.name, '\0', sizeof image.name);
  if (!end) return false;
  cls->name.assign(image.name, static_cast<const char*>(end));
  return true;
}

std::uint32_t validateNewClass(const TrafficClass& cls, std::string* reason) {
  switch (cls.kind) {
    case kKindNode: {
      using namespace node_image;
      const std::uint16_t ethertype = be16(cls.first, kEthertype);
      if (ethertype != 0 && ethertype < 0x0600) {
        *reason = "ethertype below 0x0600 is an IEEE 802.3 length";
        return BROLT_E_INVALID_FILTER;
      }
      if (cls.first != cls.second || !zeroOutside(cls.first, {{kDestination, 6}, {kSource, 6}, {kEthertype, 2}})) {
        *reason = "node images differ or carry bytes outside their fields";
        return BROLT_E_CLASS_FILTER_INVALID;
      }
      break;
    }
    case kKindIp: {
      using namespace ip_image;
      const auto fields = {std::pair<std::size_t, std::size_t>{kProtocol, 1}, {kSource, 4}, {kDestination, 4},
                           {kTransport, 6}};
      if (!zeroOutside(cls.first, fields) || !zeroOutside(cls.second, fields) ||
          cls.first[kProtocol] != cls.second[kProtocol] || !rangeEqual(cls.first, cls.second, kTransport, 6)) {
        *reason = "IP images disagree or carry bytes outside their fields";
        return BROLT_E_CLASS_FILTER_INVALID;
      }
      for (std::size_t i = kSource; i < kTransport; ++i) {
        if ((cls.first[i] & ~cls.second[i]) != 0) {
          *reason = "IP address has bits outside its mask";
          return BROLT_E_CLASS_FILTER_INVALID;
        }
      }
      const bool transportSet = std::any_of(cls.first.begin() + kTransport, cls.first.begin() + kTransport + 6,
                                            [](std::uint8_t b) { return b != 0; });
      if (transportSet && cls.first[kProtocol] != 6 && cls.first[kProtocol] != 17) {
        *reason = "ports are only understood for TCP (6) and UDP (17), protocol is " +
                  std::to_string(cls.first[kProtocol]);
        return BROLT_E_UNSUPPORTED;
      }
      break;
    }
    case kKindIpx: {
      if (cls.first != cls.second || cls.first[0] || cls.first[1] || cls.first[2] || cls.first[3] || cls.first[4]) {
        *reason = "IPX images differ or carry bytes outside their fields";
        return BROLT_E_CLASS_FILTER_INVALID;
      }
      break;
    }
    default:
      *reason = "unknown filter kind " + std::to_string(cls.kind);
      return BROLT_E_INVALID_FILTER;
  }
  const std::uint8_t tagging = cls.settings[4];
  std::uint32_t priority = 0;
  std::memcpy(&priority, cls.settings.data() + 8, 4);  // little-endian host
  if (tagging != 0 && tagging != CLASS_TAGGING_8021P_AND_QUEUE && tagging != CLASS_TAGGING_QUEUE_ONLY) {
    *reason = "unknown tagging method " + std::to_string(tagging);
    return BROLT_E_UNSUPPORTED;
  }
  if (priority > 7) {
    *reason = "priority level " + std::to_string(priority) + " is above 7";
    return BROLT_E_UNSUPPORTED;
  }
  return BROLT_SUCCESS;
}

namespace {
struct LiveClassView {
  const TrafficClass& cls;
};

// Does a statistics request name this class? The kind-2 request carries the
// addresses themselves in its second image, where the class keeps the masks.
bool statsRequestNames(const LiveClassView& live, const TrafficClass& asked) {
  const TrafficClass& kept = live.cls;
  if (kept.tag != asked.tag || kept.kind != asked.kind || kept.first != asked.first) return false;
  if (kept.kind != kKindIp) return kept.second == asked.second;
  using namespace ip_image;
  if (asked.second[kProtocol] != kept.second[kProtocol] || !rangeEqual(asked.second, kept.second, kTransport, 6))
    return false;
  // The addresses, masked with the class's masks, give the class's values.
  for (std::size_t i = kSource; i < kTransport; ++i)
    if ((asked.second[i] & kept.second[i]) != kept.first[i]) return false;
  return true;
}
}  // namespace

std::unique_ptr<TrafficClassService> TrafficClassService::create(ClassStore& store, AdapterSource adapters,
                                                                 ServiceLog& log, std::string* error) {
  std::unique_ptr<TrafficClassService> service(new TrafficClassService(store, std::move(adapters), log));
  std::vector<StoredClass> stored;
  if (!store.loadClasses(&stored, error) || !store.loadModes(&service->modes_, error)) return nullptr;
  std::lock_guard lock(service->mutex_);
  service->refreshAdapters();
  for (StoredClass& one : stored) {
    auto counters = std::make_shared<ClassCounters>();
    counters->framesAtStart = service->framesSeenBy(one.device);
    service->classes_.push_back(LiveClass{std::move(one), std::move(counters)});
  }
  log.info("loaded " + std::to_string(service->classes_.size()) + " traffic class(es) and " +
           std::to_string(service->adapters_.size()) + " adapter(s)");
  service->publishSnapshot();
  return service;
}

HRESULT TrafficClassService::QueryInterface(const GUID& iid, void** object) {
  if (!object) return winsys::com::E_POINTER;
  if (iid == winsys::com::IID_IUnknown || iid == brolt::IID_ITrafficClassControl) {
    *object = static_cast<brolt::ITrafficClassControl*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return winsys::com::E_NOINTERFACE;
}

std::uint32_t TrafficClassService::AddRef() { return ++references_; }
std::uint32_t TrafficClassService::Release() {
  const std::uint32_t left = references_.load();
  return left > 1 ? --references_ : 1;
}

void TrafficClassService::refreshAdapters() {
  adapters_ = adapterSource_();
  for (const Adapter& adapter : adapters_) {
    auto& counter = frameCounters_[adapter.name];
    if (!counter) counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  }
}

TrafficClassService::DeviceLookup TrafficClassService::lookupDevice(const char* device, std::string* canonical,
                                                                    std::uint32_t* status) {
  if (!device || !*device) {
    *status = BROLT_E_NO_DEVICE;
    return DeviceLookup::Missing;
  }
  if (isAllDevices(device)) {
    *canonical = BROLT_ALL_DEVICES;
    return DeviceLookup::All;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const Adapter& adapter : adapters_) {
      if (adapter.name != device) continue;
      if (!adapter.supported) {
        *status = BROLT_E_NO_DEVICE;
        return DeviceLookup::Missing;
      }
      *canonical = adapter.name;
      return DeviceLookup::Found;
    }
    if (attempt == 0) {
      // An adapter may have appeared since the list was taken.
      refreshAdapters();
      publishSnapshot();
    }
  }
  *status = BROLT_E_NO_DEVICE;
  return DeviceLookup::Missing;
}

std::uint64_t TrafficClassService::framesSeenBy(const std::string& device) const {
  std::uint64_t frames = 0;
  for (const Adapter& adapter : adapters_) {
    if (!adapter.supported || (device != BROLT_ALL_DEVICES && adapter.name != device)) continue;
    auto counter = frameCounters_.find(adapter.name);
    if (counter != frameCounters_.end()) frames += counter->second->load(std::memory_order_relaxed);
  }
  return frames;
}

std::uint8_t TrafficClassService::modeOf(const std::string& device) const {
  auto found = modes_.find(device);
  return found == modes_.end() ? kDefaultMode : found->second;
}

void TrafficClassService::publishSnapshot() {
  auto snapshot = std::make_shared<CaptureSnapshot>();
  for (const Adapter& adapter : adapters_) {
    if (adapter.ifindex <= 0 || !adapter.supported) continue;
    AdapterCapture capture;
    capture.ifindex = adapter.ifindex;
    capture.name = adapter.name;
    capture.frames = frameCounters_[adapter.name];
    if (modeOf(adapter.name) != 0) {
      std::vector<CompiledClassSet::Input> inputs;
      for (const LiveClass& live : classes_) {
        if (live.stored.device != adapter.name && live.stored.device != BROLT_ALL_DEVICES) continue;
        inputs.push_back({&live.stored.cls, live.counters.get()});
      }
      capture.classes = CompiledClassSet(inputs);
    }
    snapshot->adapters.push_back(std::move(capture));
  }
  for (const LiveClass& live : classes_) snapshot->counters.push_back(live.counters);
  snapshots_.publish(std::move(snapshot));
}

void TrafficClassService::fillCounters(const LiveClass& live, std::uint8_t out[16]) const {
  const ClassCounters& counters = *live.counters;
  const std::uint64_t seen = framesSeenBy(live.stored.device);
  const std::uint64_t examined = seen >= counters.framesAtStart ? seen - counters.framesAtStart : 0;
  putLe32(out + 0, static_cast<std::uint32_t>(examined));
  putLe32(out + 4, static_cast<std::uint32_t>(counters.matchedFrames.load(std::memory_order_relaxed)));
  putLe32(out + 8, static_cast<std::uint32_t>(counters.matchedBytes.load(std::memory_order_relaxed)));
  putLe32(out + 12, static_cast<std::uint32_t>(counters.matchedOutgoing.load(std::memory_order_relaxed)));
}

HRESULT TrafficClassService::AddTrafficClass(const char* device, std::uint32_t requestLength,
                                             const TrafficClassRequest* request, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::lock_guard lock(mutex_);
  std::string name;
  if (lookupDevice(device, &name, status) == DeviceLookup::Missing) {
    log_.info(std::string("add refused: no device '") + (device ? device : "") + "'");
    return S_OK;
  }
  TrafficClass cls;
  if (!request || requestLength < BROLT_ADD_REQUEST_LENGTH || requestLength > TRAFFIC_CLASS_REQUEST_SIZE ||
      !classFromRequest(*request, &cls) || cls.name.empty()) {
    *status = BROLT_E_INVALID_ARGS;
    log_.info("add refused on " + name + ": request of " + std::to_string(requestLength) +
              " bytes without a terminated, non-empty name");
    return S_OK;
  }
  std::string reason;
  if ((*status = validateNewClass(cls, &reason)) != BROLT_SUCCESS) {
    log_.info("add of '" + cls.name + "' refused on " + name + ": " + reason);
    return S_OK;
  }
  for (const LiveClass& live : classes_) {
    if (live.stored.device == name && live.stored.cls.sameFilter(cls)) {
      *status = BROLT_E_CLASS_EXISTS;
      log_.info("add of '" + cls.name + "' refused on " + name + ": the filter is class '" +
                live.stored.cls.name + "' already");
      return S_OK;
    }
  }
  LiveClass live{StoredClass{0, name, std::move(cls)}, std::make_shared<ClassCounters>()};
  std::string error;
  if (!store_.insertClass(&live.stored, &error)) {
    *status = BROLT_E_NO_MEMORY;
    log_.error("add of '" + live.stored.cls.name + "' on " + name + " not stored: " + error);
    return S_OK;
  }
  live.counters->framesAtStart = framesSeenBy(name);
  log_.info("added class '" + live.stored.cls.name + "' (kind " + std::to_string(live.stored.cls.kind) + ") on " +
            name);
  classes_.push_back(std::move(live));
  publishSnapshot();
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::RemoveTrafficClass(const char* device, std::uint32_t requestLength,
                                                const TrafficClassRequest* request, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::lock_guard lock(mutex_);
  std::string name;
  if (lookupDevice(device, &name, status) == DeviceLookup::Missing) return S_OK;
  TrafficClass cls;
  if (!request || requestLength < BROLT_ADD_REQUEST_LENGTH || requestLength > TRAFFIC_CLASS_REQUEST_SIZE ||
      !classFromRequest(*request, &cls)) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  if (cls.kind < kKindNode || cls.kind > kKindIpx) {
    *status = BROLT_E_INVALID_FILTER;
    return S_OK;
  }
  auto found = std::find_if(classes_.begin(), classes_.end(), [&](const LiveClass& live) {
    return live.stored.device == name && live.stored.cls.sameFilter(cls);
  });
  if (found == classes_.end()) {
    *status = BROLT_E_CLASS_NOT_FOUND;
    log_.info("remove of '" + cls.name + "' on " + name + ": no such class");
    return S_OK;
  }
  std::string error;
  if (!store_.deleteClasses({found->stored.id}, &error)) {
    *status = BROLT_E_NO_MEMORY;
    log_.error("remove of '" + found->stored.cls.name + "' on " + name + " not stored: " + error);
    return S_OK;
  }
  log_.info("removed class '" + found->stored.cls.name + "' on " + name);
  classes_.erase(found);
  publishSnapshot();
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::GetTrafficClassStats(const char* device, std::uint32_t* requestLength,
                                                  TrafficClassRequest* request, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::lock_guard lock(mutex_);
  std::string name;
  if (lookupDevice(device, &name, status) == DeviceLookup::Missing) return S_OK;
  if (!request || !requestLength || *requestLength < kCountersEnd || *requestLength > TRAFFIC_CLASS_REQUEST_SIZE) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  TrafficClass asked;
  classFromRequest(*request, &asked);  // the name is not part of the question
  if (asked.kind < kKindNode || asked.kind > kKindIpx) {
    *status = BROLT_E_INVALID_FILTER;
    return S_OK;
  }
  for (const LiveClass& live : classes_) {
    if (live.stored.device != name || !statsRequestNames(LiveClassView{live.stored.cls}, asked)) continue;
    ClassImage& image = request->image;
    std::memcpy(image.settings, live.stored.cls.settings.data(), kSettingsSize);
    std::memset(image.name, 0, sizeof image.name);
    std::memcpy(image.name, live.stored.cls.name.data(), std::min(live.stored.cls.name.size(), sizeof image.name - 1));
    fillCounters(live, image.counters);
    *status = BROLT_SUCCESS;
    return S_OK;
  }
  *status = BROLT_E_CLASS_NOT_FOUND;
  return S_OK;
}

HRESULT TrafficClassService::EnumerateTrafficClasses(const char* device, std::uint8_t kindSelector,
                                                     std::uint32_t capacity, std::uint32_t* count,
                                                     std::uint32_t* entryBufferLength, ClassImage* entries,
                                                     std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::lock_guard lock(mutex_);
  std::string name;
  if (lookupDevice(device, &name, status) == DeviceLookup::Missing) return S_OK;
  if (kindSelector > BROLT_MAX_KIND_SELECTOR) {
    *status = BROLT_E_INVALID_FILTER;
    return S_OK;
  }
  if (!count || !entryBufferLength) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  std::vector<const LiveClass*> listed;
  for (const LiveClass& live : classes_)
    if (live.stored.device == name && (kindSelector == 0 || live.stored.cls.kind == kindSelector))
      listed.push_back(&live);
  const std::uint32_t fits =
      entries ? std::min<std::uint32_t>(capacity, *entryBufferLength / CLASS_IMAGE_SIZE) : 0;
  *count = static_cast<std::uint32_t>(listed.size());
  if (listed.size() > fits) {
    *status = BROLT_E_BUFFER_TOO_SMALL;
    return S_OK;
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const TrafficClass& cls = listed[i]->stored.cls;
    ClassImage& image = entries[i];
    std::memset(&image, 0, sizeof image);
    image.tag = cls.tag;
    image.kind = cls.kind;
    std::memcpy(image.first.bytes, cls.first.data(), kHeaderImageSize);
    std::memcpy(image.second.bytes, cls.second.data(), kHeaderImageSize);
    std::memcpy(image.settings, cls.settings.data(), kSettingsSize);
    std::memcpy(image.name, cls.name.data(), std::min(cls.name.size(), sizeof image.name - 1));
    fillCounters(*listed[i], image.counters);
  }
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::EnumerateDevices(std::uint32_t* count, std::uint32_t* bufferSize,
                                              AdapterRecord* buffer, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::lock_guard lock(mutex_);
  if (!count || !bufferSize) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  refreshAdapters();
  publishSnapshot();
  // The records are reordered in the buffer only; adapters_ keeps its order.
  *status = fillAdapterRecords(adapters_, count, bufferSize, buffer);
  return S_OK;
}

HRESULT TrafficClassService::ControlMode(const char* device, std::uint8_t mode, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::lock_guard lock(mutex_);
  if (mode > BROLT_MAX_MODE) {
    *status = BROLT_E_INVALID_MODE;
    return S_OK;
  }
  std::string name;
  const DeviceLookup lookup = lookupDevice(device, &name, status);
  if (lookup == DeviceLookup::Missing) return S_OK;
  std::vector<std::string> devices{name};
  if (lookup == DeviceLookup::All)
    for (const Adapter& adapter : adapters_)
      if (adapter.supported) devices.push_back(adapter.name);
  // Stored for every device at once, so that a failing database leaves each
  // device's mode as it was rather than "ALL" half applied.
  std::string error;
  if (!store_.saveModes(devices, mode, &error)) {
    log_.error("mode of " + name + " not stored: " + error);
    *status = BROLT_E_NO_MEMORY;
    return S_OK;
  }
  for (const std::string& one : devices) modes_[one] = mode;
  log_.info("classification mode " + std::to_string(mode) + " on " + name);
  publishSnapshot();
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::RemoveAllClasses(const char* device, std::uint8_t mode, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::lock_guard lock(mutex_);
  if (mode > BROLT_MAX_MODE) {
    *status = BROLT_E_INVALID_MODE;
    return S_OK;
  }
  std::string name;
  const DeviceLookup lookup = lookupDevice(device, &name, status);
  if (lookup == DeviceLookup::Missing) return S_OK;
  // "ALL" clears every device; the mode, like a kind selector, limits the
  // removal to one kind (0 = every kind).
  auto selected = [&](const LiveClass& live) {
    return (lookup == DeviceLookup::All || live.stored.device == name) && (mode == 0 || live.stored.cls.kind == mode);
  };
  std::vector<std::int64_t> ids;
  for (const LiveClass& live : classes_)
    if (selected(live)) ids.push_back(live.stored.id);
  std::string error;
  if (!store_.deleteClasses(ids, &error)) {
    log_.error("removing all classes of " + name + " not stored: " + error);
    *status = BROLT_E_NO_MEMORY;
    return S_OK;
  }
  classes_.erase(std::remove_if(classes_.begin(), classes_.end(), selected), classes_.end());
  log_.info("removed " + std::to_string(ids.size()) + " class(es) on " + name);
  publishSnapshot();
  *status = BROLT_SUCCESS;
  return S_OK;
}

}  // namespace broltctl
