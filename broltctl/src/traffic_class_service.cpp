/*
 * Keeps the traffic classes of every adapter, answers the control interface's calls about them and
 * builds the snapshots the capture counts with. A method that takes a device resolves its name
 * under mutex_, checks the request, and for a change writes the store first and the memory second,
 * so a failing store leaves both as they were. Changes invalidate snapshots_, whose builder takes
 * mutex_ again and compiles the classes anew. Class counters are shared between the live classes
 * and the snapshots. The control methods return an error HRESULT only for a null status pointer;
 * other outcomes go into *status.
 */
#include "traffic_class_service.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "adapter_records.h"

namespace broltctl {
namespace {

using winsys::com::S_OK;

// Mode of a device that has none stored. It is not 0, so buildSnapshot gives such an adapter its
// classes.
constexpr std::uint8_t kDefaultMode = 1;
constexpr std::size_t kCountersEnd = 4 + 350;  // the stats request must reach past the counters

// Ignores case, so "all" and "ALL" name the same scope. The pointer must not be null; findDevice
// tests for that first.
bool isAllDevices(const char* device) { return strcasecmp(device, BROLT_ALL_DEVICES) == 0; }

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void putLe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Marks the bytes that the offset and width pairs cover, then demands zero in the remaining ones.
// The pairs index the image unchecked, so each must lie within kHeaderImageSize.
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

// Joins two bytes in network order: 08 00 gives 0x0800.
std::uint16_t be16(const HeaderImage& image, std::size_t offset) {
  return static_cast<std::uint16_t>(image[offset] << 8 | image[offset + 1]);
}

}  // namespace

// Copies everything but the name before it looks at the name, so the filter fields are filled even
// when the result is false. GetTrafficClassStats depends on that, since it ignores the result.
bool classFromRequest(const TrafficClassRequest& request, TrafficClass* cls) {
  const ClassImage& image = request.image;
  cls->tag = image.tag;
  cls->kind = image.kind;
  std::memcpy(cls->first.data(), image.first.bytes, kHeaderImageSize);
  std::memcpy(cls->second.data(), image.second.bytes, kHeaderImageSize);
  std::memcpy(cls->settings.data(), image.settings, kSettingsSize);
  // The name comes from the caller and may lack its terminating zero, so the search is limited to
  // the array rather than left to a string function.
  const void* end = std::memchr(image.name, '\0', sizeof image.name);
  if (!end) return false;
  cls->name.assign(image.name, static_cast<const char*>(end));
  return true;
}

// Checks the images by the rules of their kind, then the settings that all kinds share. The first
// broken rule decides the status and fills reason; on success reason stays untouched.
std::uint32_t validateNewClass(const TrafficClass& cls, std::string* reason) {
  switch (cls.kind) {
    case kKindNode: {
      using namespace node_image;
      const std::uint16_t ethertype = be16(cls.first, kEthertype);
      // Zero passes, as does 0x0600 itself, while 0x05DC (1500) is refused as a length.
      if (ethertype != 0 && ethertype < 0x0600) {
        *reason = "ethertype below 0x0600 is an IEEE 802.3 length";
        return BROLT_E_INVALID_FILTER;
      }
      // This kind uses no masks, so the second image has to repeat the first byte for byte.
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
      // The second image holds the masks of the two addresses. Protocol and transport bytes have
      // no mask and must be the same in both images.
      if (!zeroOutside(cls.first, fields) || !zeroOutside(cls.second, fields) ||
          cls.first[kProtocol] != cls.second[kProtocol] || !rangeEqual(cls.first, cls.second, kTransport, 6)) {
        *reason = "IP images disagree or carry bytes outside their fields";
        return BROLT_E_CLASS_FILTER_INVALID;
      }
      for (std::size_t i = kSource; i < kTransport; ++i) {
        // An address bit that its mask leaves out could not be matched consistently. An address
        // byte 0xC1 under mask 0xF0 leaves 0x01 and is refused; 0xC0 passes.
        if ((cls.first[i] & ~cls.second[i]) != 0) {
          *reason = "IP address has bits outside its mask";
          return BROLT_E_CLASS_FILTER_INVALID;
        }
      }
      // All six bytes zero means that no ports were given, and then the protocol may be any
      // number.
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
  // Copied rather than read through a cast pointer, because a byte array does not promise the
  // alignment of a 32-bit integer.
  std::memcpy(&priority, cls.settings.data() + 8, 4);  // little-endian host
  if (tagging != 0 && tagging != CLASS_TAGGING_8021P_AND_QUEUE && tagging != CLASS_TAGGING_QUEUE_ONLY) {
    *reason = "unknown tagging method " + std::to_string(tagging);
    return BROLT_E_UNSUPPORTED;
  }
  // Levels 0 to 7 pass, the range that the three priority bits of an 802.1p tag can carry.
  if (priority > 7) {
    *reason = "priority level " + std::to_string(priority) + " is above 7";
    return BROLT_E_UNSUPPORTED;
  }
  return BROLT_SUCCESS;
}


// Loads the stored state and gets the service ready for capture. A missing region only costs speed
// and is logged, whereas a store that cannot be read ends the creation with nullptr.
std::unique_ptr<TrafficClassService> TrafficClassService::create(ClassStore& store, AdapterSource adapters,
                                                                 ServiceLog& log, std::string* error) {
  std::unique_ptr<TrafficClassService> service(new TrafficClassService(store, std::move(adapters), log));
  std::string why;
  service->region_ =
      StatsRegionWriter::create(StatsRegionWriter::kDefaultAdapters, StatsRegionWriter::kDefaultEntries, &why);
  if (!service->region_) log.warning(why + "; every statistics request goes through the service");
  std::vector<StoredClass> stored;
  if (!store.loadClasses(&stored, error) || !store.loadModes(&service->modes_, error)) return nullptr;
  std::vector<Adapter> listed = service->adapterSource_();
  // Adapters are installed before the classes, because insertLive creates counters only for
  // adapters it finds in adapters_. The lock stays held to the end of the function.
  std::lock_guard lock(service->mutex_);
  service->installAdapters(std::move(listed));
  // Classes stored on "ALL" by earlier versions, when "ALL" was a device of
  // its own, load as classes of every adapter; a class stored on both
  // "ALL" and an adapter keeps both entries, so nothing a user added is lost.
  for (StoredClass& one : stored) {
    // Scopes are keyed and compared by exact spelling, so a stored "all" has to take the standard
    // form first or it would become a scope of its own.
    if (isAllDevices(one.device.c_str())) one.device = BROLT_ALL_DEVICES;
    service->insertLive(LiveClass{std::move(one), {}});
  }
  log.info("loaded " + std::to_string(service->classCount_) + " traffic class(es) and " +
           std::to_string(service->adapters_.size()) + " adapter(s)");
  // The builder keeps a plain pointer, which stays good when the unique_ptr is moved to the
  // caller. buildSnapshot locks mutex_, so invalidate, called here and elsewhere with it held,
  // must not run the builder on the calling thread.
  TrafficClassService* self = service.get();
  service->snapshots_.setBuilder([self] { return self->buildSnapshot(); });
  service->snapshots_.invalidate();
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
// The object belongs to the unique_ptr that create returned, so nothing is deleted here. A count
// of 2 drops to 1; a count of 1 stays and is reported as 1 again.
std::uint32_t TrafficClassService::Release() {
  const std::uint32_t left = references_.load();
  return left > 1 ? --references_ : 1;
}

// ---- Adapters --------------------------------------------------------------

void TrafficClassService::installAdapters(std::vector<Adapter> adapters) {
  // Starts with the adapters supported until now; those still supported in the new list are struck
  // out in the loop, and the rest lose their counters at the end. The caller holds mutex_.
  std::vector<std::string> gone;
  for (const Adapter& adapter : adapters_)
    if (adapter.supported) gone.push_back(adapter.name);
  adapters_ = std::move(adapters);
  // The index holds positions in adapters_, so a new list makes the old ones meaningless.
  adapterIndex_.clear();
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    const Adapter& adapter = adapters_[i];
    adapterIndex_.emplace(adapter.name, i);
    // Frame counters are kept by name and survive a change of the list. An adapter that returns
    // counts on from its old total, and framesAtStart of its new class counters makes up for the
    // difference.
    auto& counter = frameCounters_[adapter.name];
    if (!counter) {
      if (auto* slot = region_ ? region_->adapterFrames(adapter.name) : nullptr) {
        // The slot is part of the region's mapping, so the deleter does nothing. This shared_ptr
        // does not keep the region alive; the region has to outlast its users.
        counter = std::shared_ptr<std::atomic<std::uint64_t>>(slot, [](std::atomic<std::uint64_t>*) {});
      } else {
        counter = std::make_shared<std::atomic<std::uint64_t>>(0);
      }
    }
    if (adapter.supported) {
      // Runs on every rescan. For an adapter that was there before, addCountersForAdapter finds
      // its counters in place and leaves their values alone.
      gone.erase(std::remove(gone.begin(), gone.end(), adapter.name), gone.end());
      addCountersForAdapter(adapter.name);
    }
  }
  for (const std::string& adapter : gone) dropCountersForAdapter(adapter);
  snapshots_.invalidate();
}

bool TrafficClassService::isSupportedAdapter(const std::string& name) const {
  auto found = adapterIndex_.find(name);
  return found != adapterIndex_.end() && adapters_[found->second].supported;
}

// Takes an entry of the region if one is to be had and the heap otherwise; callers need not know
// which, since retire ignores heap counters. framesAtStart is the adapter's total at this moment,
// against which fillCounters measures later.
std::shared_ptr<ClassCounters> TrafficClassService::newCounters(const std::string& adapter,
                                                                const LiveClass& live) const {
  const std::uint64_t framesAtStart = framesSeenBy(adapter);
  if (region_) {
    const TrafficClass& cls = live.stored.cls;
    // The three image pointers lead into the live class and are needed only during the publish
    // call, which copies the bytes they point to.
    PublishedClass published{static_cast<std::uint64_t>(live.stored.id),
                             live.stored.device == BROLT_ALL_DEVICES,
                             cls.tag,
                             cls.kind,
                             cls.first.data(),
                             cls.second.data(),
                             cls.settings.data(),
                             cls.name};
    if (auto counters = region_->publish(adapter, published, framesAtStart)) return counters;
  }
  auto counters = std::make_shared<ClassCounters>();
  counters->framesAtStart = framesAtStart;
  return counters;
}

// An adapter that appears (or comes back) takes on the "ALL" classes and
// its own; its counters start from 0.
void TrafficClassService::addCountersForAdapter(const std::string& adapter) {
  for (const char* scopeName : {BROLT_ALL_DEVICES, adapter.c_str()}) {
    auto found = scopes_.find(scopeName);
    if (found == scopes_.end()) continue;
    for (LiveClass& live : found->second.classes()) {
      auto& counters = live.counters[adapter];
      // The lookup above inserts an empty pointer for a new adapter. Counters that exist are kept,
      // or each rescan would set them back to 0.
      if (!counters) counters = newCounters(adapter, live);
    }
  }
}

// Retiring comes before erasing because it hides the entry from readers at once. Erasing alone
// would not, as a snapshot may still hold the same counters.
void TrafficClassService::dropCountersForAdapter(const std::string& adapter) {
  for (const char* scopeName : {BROLT_ALL_DEVICES, adapter.c_str()}) {
    auto found = scopes_.find(scopeName);
    if (found == scopes_.end()) continue;
    for (LiveClass& live : found->second.classes()) {
      auto counters = live.counters.find(adapter);
      if (counters == live.counters.end()) continue;
      if (region_) region_->retire(counters->second.get());
      live.counters.erase(counters);
    }
  }
}

// Lists the adapters afresh without holding mutex_ during the listing, so other calls can go on
// meanwhile. The lock is held on entry and on return but released in between, so pointers into
// adapters or classes taken before the call must not be used after it.
void TrafficClassService::rescanAdapters(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t before = scansDone_;
  lock.unlock();
  {
    // scanMutex_ is taken while mutex_ is free, and mutex_ only inside it. Taking them in the
    // other order anywhere could deadlock two callers.
    std::lock_guard scan(scanMutex_);
    lock.lock();
    // Lets waiting callers share one scan. If two arrive while scansDone_ is 4, the first scans
    // and makes it 5; the second then sees 5 instead of its 4 and uses that result.
    const bool someoneScanned = scansDone_ != before;
    lock.unlock();
    if (!someoneScanned) {
      std::vector<Adapter> listed = adapterSource_();
      lock.lock();
      installAdapters(std::move(listed));
      // Counted under the same lock as the installation, so whoever sees the new number also finds
      // the new list.
      ++scansDone_;
      lock.unlock();
    }
  }
  lock.lock();
}

// Sets *status to BROLT_E_NO_DEVICE beforehand, even when the device is then found. Callers can
// return at once on Missing, but must store a status of their own on every other path.
TrafficClassService::DeviceLookup TrafficClassService::findDevice(const char* device, std::string* canonical,
                                                                  std::uint32_t* status) const {
  *status = BROLT_E_NO_DEVICE;
  if (!device || !*device) return DeviceLookup::Missing;
  if (isAllDevices(device)) {
    *canonical = BROLT_ALL_DEVICES;
    return DeviceLookup::All;
  }
  auto found = adapterIndex_.find(device);
  // An adapter that is listed but not supported is treated as missing, so no class can be added to
  // it.
  if (found == adapterIndex_.end() || !adapters_[found->second].supported) return DeviceLookup::Missing;
  *canonical = adapters_[found->second].name;
  return DeviceLookup::Adapter;
}

// Looks in the known list first and pays for a scan only when the name is not in it. A listed but
// unsupported adapter does not cause one. As the scan releases the lock, callers do this before
// they read any other guarded state.
TrafficClassService::DeviceLookup TrafficClassService::lookupDevice(const char* device,
                                                                    std::unique_lock<std::mutex>& lock,
                                                                    std::string* canonical,
                                                                    std::uint32_t* status) {
  DeviceLookup lookup = findDevice(device, canonical, status);
  if (lookup != DeviceLookup::Missing || !device || !*device || adapterIndex_.count(device)) return lookup;
  // An adapter may have appeared since the list was taken.
  rescanAdapters(lock);
  return findDevice(device, canonical, status);
}

// Gives 0 for an adapter without a counter. The load is relaxed, as the number orders no other
// data.
std::uint64_t TrafficClassService::framesSeenBy(const std::string& adapter) const {
  auto counter = frameCounters_.find(adapter);
  return counter == frameCounters_.end() ? 0 : counter->second->load(std::memory_order_relaxed);
}

std::size_t TrafficClassService::adapterCount() const {
  std::lock_guard lock(mutex_);
  return adapters_.size();
}

std::size_t TrafficClassService::classCount() const {
  std::lock_guard lock(mutex_);
  return classCount_;
}

// Looks under the device's own name only, without falling back to the mode of "ALL"; ControlMode
// therefore stores that mode for each adapter as well.
std::uint8_t TrafficClassService::modeOf(const std::string& device) const {
  auto found = modes_.find(device);
  return found == modes_.end() ? kDefaultMode : found->second;
}

// ---- Classes by scope ----------------------------------------------------------

const ScopeClasses* TrafficClassService::findScope(const std::string& name) const {
  // Null means that the scope does not exist, which callers treat as a scope without classes.
  auto found = scopes_.find(name);
  return found == scopes_.end() ? nullptr : &found->second;
}

// Takes a class that is already stored: its id is published with the counters and decides its
// place in listings. The caller holds mutex_, except that nobody else can see the service while
// create runs.
void TrafficClassService::insertLive(LiveClass live) {
  // Copied, and the filter counted, before the move below empties live. adapterFilters_ counts the
  // classes on single adapters by filter, and AddTrafficClass uses it to refuse an "ALL" class
  // that one of them already covers.
  const std::string scopeName = live.stored.device;
  if (scopeName != BROLT_ALL_DEVICES) ++adapterFilters_[FilterKey::whole(live.stored.cls)];
  LiveClass& added = scope(scopeName).append(std::move(live));
  if (scopeName == BROLT_ALL_DEVICES) {
    // Counters are made for adapters present now. A class whose adapter is absent stays without
    // any until installAdapters brings the adapter in.
    for (const Adapter& adapter : adapters_)
      if (adapter.supported) added.counters[adapter.name] = newCounters(adapter.name, added);
  } else if (isSupportedAdapter(scopeName)) {
    added.counters[scopeName] = newCounters(scopeName, added);
  }
  ++classCount_;
  snapshots_.invalidate();
}

// Undoes insertLive. The pointer is dead once the scope has erased it, so the scope name is copied
// and the filter looked up before that.
void TrafficClassService::eraseLive(LiveClass* live) {
  const std::string scopeName = live->stored.device;
  // Withdrawn from the region's readers before the removal is answered; the
  // entries are reused once the capture has let go of them.
  if (region_)
    for (const auto& [adapter, counters] : live->counters) region_->retire(counters.get());
  if (scopeName != BROLT_ALL_DEVICES) {
    auto filter = adapterFilters_.find(FilterKey::whole(live->stored.cls));
    // The key has to go when its count reaches 0, because AddTrafficClass asks only whether it is
    // there. With two adapters using one filter, the first removal leaves 1 and the second deletes
    // the key.
    if (filter != adapterFilters_.end() && --filter->second == 0) adapterFilters_.erase(filter);
  }
  scope(scopeName).erase(live);
  --classCount_;
  snapshots_.invalidate();
}

// Lists an adapter's own classes together with the "ALL" ones, or for "ALL" only the latter. The
// pointers lead into the scopes, so they hold only while mutex_ is held and no class is removed.
std::vector<const LiveClass*> TrafficClassService::visibleClasses(const std::string& device, DeviceLookup lookup,
                                                                  std::uint8_t kindSelector) const {
  static const ScopeClasses kNone;
  const ScopeClasses* all = findScope(BROLT_ALL_DEVICES);
  const ScopeClasses* own = lookup == DeviceLookup::Adapter ? findScope(device) : nullptr;
  const ScopeClasses::List& a = (own ? own : &kNone)->classes();
  const ScopeClasses::List& b = (all ? all : &kNone)->classes();
  std::vector<const LiveClass*> listed;
  listed.reserve(visibleCount(device, lookup, kindSelector));
  auto selected = [kindSelector](const LiveClass& live) {
    return kindSelector == 0 || live.stored.cls.kind == kindSelector;
  };
  // Both lists are in add order, which is id order: merge them.
  auto i = a.begin(), j = b.begin();
  while (i != a.end() || j != b.end()) {
    // Own classes with ids 2 and 5 and an "ALL" class with id 3 come out as 2, 3, 5. The test for
    // the end of b comes first, so j is not read once that list is used up.
    const bool takeOwn = j == b.end() || (i != a.end() && i->stored.id < j->stored.id);
    const LiveClass& live = takeOwn ? *i++ : *j++;
    if (selected(live)) listed.push_back(&live);
  }
  return listed;
}

// Must count exactly what visibleClasses lists, since EnumerateTrafficClasses checks the caller's
// buffer against this number and then writes the whole list.
std::size_t TrafficClassService::visibleCount(const std::string& device, DeviceLookup lookup,
                                              std::uint8_t kindSelector) const {
  std::size_t count = 0;
  for (const ScopeClasses* one : {findScope(BROLT_ALL_DEVICES), lookup == DeviceLookup::Adapter ? findScope(device)
                                                                                               : nullptr})
    if (one) count += kindSelector == 0 ? one->size() : one->countOfKind(kindSelector);
  return count;
}

// An "ALL" class takes a place on every adapter, so adding one is limited by the adapter with the
// most classes of its own. With 10 classes on "ALL" and 3 and 7 on two adapters, "ALL" gives 17
// and the first adapter 13.
std::size_t TrafficClassService::classesOnFullestAdapter(const std::string& device, DeviceLookup lookup) const {
  const ScopeClasses* all = findScope(BROLT_ALL_DEVICES);
  const std::size_t shared = all ? all->size() : 0;
  if (lookup == DeviceLookup::Adapter) {
    const ScopeClasses* own = findScope(device);
    return shared + (own ? own->size() : 0);
  }
  std::size_t fullest = 0;
  for (const Adapter& adapter : adapters_)
    if (const ScopeClasses* own = findScope(adapter.name)) fullest = std::max(fullest, own->size());
  return shared + fullest;
}

// Adds up the counters of a class, for one adapter or, on "ALL", for every supported one. Each
// number is read on its own while the capture may be counting, so the four can be a few frames
// apart.
void TrafficClassService::fillCounters(const LiveClass& live, const std::string& device, DeviceLookup lookup,
                                       std::uint8_t out[16]) const {
  std::uint64_t examined = 0, matched = 0, bytes = 0, outgoing = 0;
  for (const auto& [adapter, counters] : live.counters) {
    if (lookup == DeviceLookup::Adapter ? adapter != device : !isSupportedAdapter(adapter)) continue;
    const std::uint64_t seen = framesSeenBy(adapter);
    // A class added when its adapter had seen 100 frames has examined 50 once the total is 150. A
    // total below the start counts as 0, where a plain subtraction would wrap to a huge number.
    examined += seen >= counters->framesAtStart ? seen - counters->framesAtStart : 0;
    matched += counters->matchedFrames.load(std::memory_order_relaxed);
    bytes += counters->matchedBytes.load(std::memory_order_relaxed);
    outgoing += counters->matchedOutgoing.load(std::memory_order_relaxed);
  }
  // The reply has 32 bits for each number, so only the low half of a sum is sent: 4294967301
  // arrives as 5.
  putLe32(out + 0, static_cast<std::uint32_t>(examined));
  putLe32(out + 4, static_cast<std::uint32_t>(matched));
  putLe32(out + 8, static_cast<std::uint32_t>(bytes));
  putLe32(out + 12, static_cast<std::uint32_t>(outgoing));
}

std::shared_ptr<const CaptureSnapshot> TrafficClassService::buildSnapshot() {
  // Locks mutex_ itself, so it must not be called by code that holds it already.
  std::lock_guard lock(mutex_);
  auto snapshot = std::make_shared<CaptureSnapshot>();
  for (const Adapter& adapter : adapters_) {
    // Capture needs a real interface index, so an adapter without a positive one is left out even
    // if it is supported.
    if (adapter.ifindex <= 0 || !adapter.supported) continue;
    AdapterCapture capture;
    capture.ifindex = adapter.ifindex;
    capture.name = adapter.name;
    capture.frames = frameCounters_[adapter.name];
    // Mode 0 turns off classification only: the adapter stays in the snapshot with its frame
    // counter and an empty class set.
    if (modeOf(adapter.name) != 0) {
      std::vector<CompiledClassSet::Input> inputs;
      for (const LiveClass* live : visibleClasses(adapter.name, DeviceLookup::Adapter, 0)) {
        auto counters = live->counters.find(adapter.name);
        if (counters == live->counters.end()) continue;
        // The compiled set is given a plain pointer to the counters. The shared_ptr kept in the
        // snapshot on the next line stops the region from reusing the entry while the snapshot
        // lives.
        inputs.push_back({&live->stored.cls, counters->second.get()});
        snapshot->counters.push_back(counters->second);
      }
      capture.classes = CompiledClassSet(inputs);
    }
    snapshot->adapters.push_back(std::move(capture));
  }
  return snapshot;
}

// ---- Methods -----------------------------------------------------------------

HRESULT TrafficClassService::AddTrafficClass(const char* device, std::uint32_t requestLength,
                                             const TrafficClassRequest* request, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::unique_lock lock(mutex_);
  std::string name;
  // Comes before all other checks, as it may release the lock for a scan. From here to the end the
  // lock stays held, so no other call can add the same filter between the check and the insertion.
  const DeviceLookup lookup = lookupDevice(device, lock, &name, status);
  if (lookup == DeviceLookup::Missing) {
    log_.info(std::string("add refused: no device '") + (device ? device : "") + "'");
    return S_OK;
  }
  TrafficClass cls;
  // The length is tested before the image is read, and || stops at the first failure. Unlike a
  // removal, an addition also needs a name that is not empty.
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
  // The same filter twice on one adapter, whether added there or on "ALL",
  // is one class too many.
  const ScopeClasses* all = findScope(BROLT_ALL_DEVICES);
  const LiveClass* existing = all ? all->findFilter(cls) : nullptr;
  if (!existing && lookup == DeviceLookup::Adapter) existing = scope(name).findFilter(cls);
  // Two adapters may each have a class with the same filter, so a clash on another adapter matters
  // only when the new class is for "ALL". The count by filter saves a search through every scope.
  const bool onAnAdapter = lookup == DeviceLookup::All && adapterFilters_.count(FilterKey::whole(cls));
  if (existing || onAnAdapter) {
    *status = BROLT_E_CLASS_EXISTS;
    log_.info("add of '" + cls.name + "' refused on " + name + ": the filter is " +
              (existing ? "class '" + existing->stored.cls.name + "' on " + existing->stored.device
                        : std::string("installed on an adapter of its own")) +
              " already");
    return S_OK;
  }
  // Uses the classes that would share an adapter with the new one, "ALL" ones included. Reaching
  // the limit refuses the addition, so the list of one adapter stays within kMaxClassesPerDevice.
  if (classesOnFullestAdapter(name, lookup) >= kMaxClassesPerDevice) {
    *status = BROLT_E_NO_MEMORY;
    log_.info("add of '" + cls.name + "' refused on " + name + ": an adapter holds " +
              std::to_string(kMaxClassesPerDevice) + " classes, the most one device can list");
    return S_OK;
  }
  // The id starts at 0 and insertLive publishes whatever stored.id holds, so insertClass, which is
  // given the record by pointer, has to run first. cls is moved from here; later lines read the
  // name from live.
  LiveClass live{StoredClass{0, name, std::move(cls)}, {}};
  std::string error;
  if (!store_.insertClass(&live.stored, &error)) {
    *status = BROLT_E_NO_MEMORY;
    log_.error("add of '" + live.stored.cls.name + "' on " + name + " not stored: " + error);
    return S_OK;
  }
  log_.info("added class '" + live.stored.cls.name + "' (kind " + std::to_string(live.stored.cls.kind) + ") on " +
            name);
  insertLive(std::move(live));
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::RemoveTrafficClass(const char* device, std::uint32_t requestLength,
                                                const TrafficClassRequest* request, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::unique_lock lock(mutex_);
  std::string name;
  if (lookupDevice(device, lock, &name, status) == DeviceLookup::Missing) return S_OK;
  TrafficClass cls;
  // The name has to be terminated but may be empty, because the class is found by its filter and
  // not by its name.
  if (!request || requestLength < BROLT_ADD_REQUEST_LENGTH || requestLength > TRAFFIC_CLASS_REQUEST_SIZE ||
      !classFromRequest(*request, &cls)) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  if (cls.kind < kKindNode || cls.kind > kKindIpx) {
    *status = BROLT_E_INVALID_FILTER;
    return S_OK;
  }
  // A class lives where it was added: an "ALL" class is removed on "ALL"
  // (from every adapter at once), not through one adapter.
  LiveClass* found = scope(name).findFilter(cls);
  if (!found) {
    *status = BROLT_E_CLASS_NOT_FOUND;
    const ScopeClasses* all = findScope(BROLT_ALL_DEVICES);
    // Only makes the log message more helpful; the caller gets BROLT_E_CLASS_NOT_FOUND either way.
    const bool throughAll = name != BROLT_ALL_DEVICES && all && all->findFilter(cls);
    log_.info("remove of '" + cls.name + "' on " + name + ": " +
              (throughAll ? "the class is installed on ALL; remove it there" : "no such class"));
    return S_OK;
  }
  std::string error;
  // Deleted from the store before memory, so that a failure leaves the class counting and a
  // restart finds it again.
  if (!store_.deleteClasses({found->stored.id}, &error)) {
    *status = BROLT_E_NO_MEMORY;
    log_.error("remove of '" + found->stored.cls.name + "' on " + name + " not stored: " + error);
    return S_OK;
  }
  // Logged before eraseLive, which leaves found pointing at nothing.
  log_.info("removed class '" + found->stored.cls.name + "' on " + name);
  eraseLive(found);
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::GetTrafficClassStats(const char* device, std::uint32_t* requestLength,
                                                  TrafficClassRequest* request, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::unique_lock lock(mutex_);
  std::string name;
  const DeviceLookup lookup = lookupDevice(device, lock, &name, status);
  if (lookup == DeviceLookup::Missing) return S_OK;
  if (!request || !requestLength || *requestLength < kCountersEnd || *requestLength > TRAFFIC_CLASS_REQUEST_SIZE) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  TrafficClass asked;
  classFromRequest(*request, &asked);  // the name is not part of the question
  // Kinds outside the known range are refused as a bad filter rather than reported as a class that
  // was not found.
  if (asked.kind < kKindNode || asked.kind > kKindIpx) {
    *status = BROLT_E_INVALID_FILTER;
    return S_OK;
  }
  // An adapter's own class answers before an "ALL" class of the same filter
  // (only a store from before "ALL" meant every adapter can hold both).
  LiveClass* live = lookup == DeviceLookup::Adapter ? scope(name).findForStats(asked) : nullptr;
  if (!live) live = scope(BROLT_ALL_DEVICES).findForStats(asked);
  if (!live) {
    *status = BROLT_E_CLASS_NOT_FOUND;
    return S_OK;
  }
  ClassImage& image = request->image;
  std::memcpy(image.settings, live->stored.cls.settings.data(), kSettingsSize);
  std::memset(image.name, 0, sizeof image.name);
  std::memcpy(image.name, live->stored.cls.name.data(), std::min(live->stored.cls.name.size(), sizeof image.name - 1));
  // The lookup goes along so that an "ALL" class asked about through one adapter reports that
  // adapter's numbers, and asked about on "ALL" the sum over the supported adapters.
  fillCounters(*live, name, lookup, image.counters);
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::EnumerateTrafficClasses(const char* device, std::uint8_t kindSelector,
                                                     std::uint32_t capacity, std::uint32_t* count,
                                                     std::uint32_t* entryBufferLength, ClassImage* entries,
                                                     std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::unique_lock lock(mutex_);
  std::string name;
  const DeviceLookup lookup = lookupDevice(device, lock, &name, status);
  if (lookup == DeviceLookup::Missing) return S_OK;
  if (kindSelector > BROLT_MAX_KIND_SELECTOR) {
    *status = BROLT_E_INVALID_FILTER;
    return S_OK;
  }
  if (!count || !entryBufferLength) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  const std::size_t total = visibleCount(name, lookup, kindSelector);
  // The smaller of two limits applies: a capacity of 10 with room for 3 images gives 3. A null
  // buffer gives 0, so a caller can ask for the number first.
  const std::uint32_t fits =
      entries ? std::min<std::uint32_t>(capacity, *entryBufferLength / CLASS_IMAGE_SIZE) : 0;
  *count = static_cast<std::uint32_t>(total);
  // The list is given whole or not at all. *count is already set, so the caller knows what size to
  // come back with; with no classes to list even a null buffer succeeds.
  if (total > fits) {
    *status = BROLT_E_BUFFER_TOO_SMALL;
    return S_OK;
  }
  const std::vector<const LiveClass*> listed = visibleClasses(name, lookup, kindSelector);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const TrafficClass& cls = listed[i]->stored.cls;
    ClassImage& image = entries[i];
    // Clears what the caller's buffer held before, which also ends the name with a zero, as the
    // copy below leaves the last byte alone.
    std::memset(&image, 0, sizeof image);
    image.tag = cls.tag;
    image.kind = cls.kind;
    std::memcpy(image.first.bytes, cls.first.data(), kHeaderImageSize);
    std::memcpy(image.second.bytes, cls.second.data(), kHeaderImageSize);
    std::memcpy(image.settings, cls.settings.data(), kSettingsSize);
    std::memcpy(image.name, cls.name.data(), std::min(cls.name.size(), sizeof image.name - 1));
    fillCounters(*listed[i], name, lookup, image.counters);
  }
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::EnumerateDevices(std::uint32_t* count, std::uint32_t* bufferSize,
                                              AdapterRecord* buffer, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::unique_lock lock(mutex_);
  // Checked before the scan, so a call that cannot be answered does not cause one.
  if (!count || !bufferSize) {
    *status = BROLT_E_INVALID_ARGS;
    return S_OK;
  }
  // Scans each time instead of trusting the list in memory, since a lookup by name rescans only
  // for a name it does not know.
  rescanAdapters(lock);
  // The records are reordered in the buffer only; adapters_ keeps its order.
  *status = fillAdapterRecords(adapters_, count, bufferSize, buffer);
  return S_OK;
}

HRESULT TrafficClassService::ControlMode(const char* device, std::uint8_t mode, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::unique_lock lock(mutex_);
  // Tested before the device, so a bad mode is reported even when the device does not exist
  // either.
  if (mode > BROLT_MAX_MODE) {
    *status = BROLT_E_INVALID_MODE;
    return S_OK;
  }
  std::string name;
  const DeviceLookup lookup = lookupDevice(device, lock, &name, status);
  if (lookup == DeviceLookup::Missing) return S_OK;
  // For "ALL" the list holds "ALL" itself and each supported adapter, because buildSnapshot asks
  // for the mode by adapter name.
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
  // Memory follows only after the store has accepted the mode for all of them.
  for (const std::string& one : devices) modes_[one] = mode;
  log_.info("classification mode " + std::to_string(mode) + " on " + name);
  snapshots_.invalidate();
  *status = BROLT_SUCCESS;
  return S_OK;
}

HRESULT TrafficClassService::RemoveAllClasses(const char* device, std::uint8_t mode, std::uint32_t* status) {
  if (!status) return winsys::com::E_POINTER;
  std::unique_lock lock(mutex_);
  if (mode > BROLT_MAX_MODE) {
    *status = BROLT_E_INVALID_MODE;
    return S_OK;
  }
  std::string name;
  const DeviceLookup lookup = lookupDevice(device, lock, &name, status);
  if (lookup == DeviceLookup::Missing) return S_OK;
  // "ALL" clears every adapter, its own classes and the "ALL" ones; an
  // adapter clears its own. The mode, like a kind selector, limits the
  // removal to one kind (0 = every kind).
  std::vector<LiveClass*> selected;
  // Goes through the scopes and not the adapters, so "ALL" also reaches classes whose adapter is
  // absent at the moment.
  for (auto& [scopeName, classes] : scopes_) {
    if (lookup != DeviceLookup::All && scopeName != name) continue;
    for (LiveClass& live : classes.classes())
      if (mode == 0 || live.stored.cls.kind == mode) selected.push_back(&live);
  }
  std::vector<std::int64_t> ids;
  ids.reserve(selected.size());
  // The ids are gathered so that one call to the store covers the whole removal; on failure no
  // class has left memory.
  for (const LiveClass* live : selected) ids.push_back(live->stored.id);
  std::string error;
  if (!store_.deleteClasses(ids, &error)) {
    log_.error("removing all classes of " + name + " not stored: " + error);
    *status = BROLT_E_NO_MEMORY;
    return S_OK;
  }
  // Done after the search because eraseLive changes the lists it walked through. Erasing one class
  // must leave the pointers to the others good. With nothing selected the call still succeeds and
  // logs 0.
  for (LiveClass* live : selected) eraseLive(live);
  log_.info("removed " + std::to_string(ids.size()) + " class(es) on " + name);
  *status = BROLT_SUCCESS;
  return S_OK;
}

}  // namespace broltctl
